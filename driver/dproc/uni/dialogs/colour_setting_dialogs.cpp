// The Quality page's colour button dialogs: the ICM setting dialog (template
// 129), which edits the two ICM fields and mirrors them into the host's
// public ICM options, and the shell of the colour setting dialog, whose body
// is the device library's; the shell adds help, the download manager and
// the profile management buttons.
#include <iterator>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/colour_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "plat/exports.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "settings/dialog_helpers.h"
#include "settings/download_manager.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"

namespace {

using namespace dialog_parts;

constexpr INT32 kIcmTemplate = 129;
constexpr int kMethodLabel = 1381, kMethodHost = 1355, kMethodDriver = 1356, kMethodDevice = 1357,
              kIntentLabel = 1382, kIntentContrast = 1358, kIntentSaturation = 1359, kIntentColorimetric = 1360,
              kIntentAbsolute = 1361, kStop = 1464, kHintIcon = 1015, kDefault = 1032, kHelp = 9;
constexpr int kLocked[] = {kMethodLabel,    kMethodHost,       kMethodDriver,       kMethodDevice,   kIntentLabel,
                           kIntentContrast, kIntentSaturation, kIntentColorimetric, kIntentAbsolute, kDefault,
                           0};
constexpr int kIcmHelpIds[] = {kMethodLabel,    6521, kMethodHost,         6522, kMethodDriver,   6523, kMethodDevice, 6524,
                               kIntentLabel,    6525, kIntentContrast,     6526, kIntentSaturation, 6527,
                               kIntentColorimetric, 6528, kIntentAbsolute, 6529, kDefault, 9510, kStop, -1,
                               kHintIcon, -1, 1016, -1, 0, 0};
constexpr int kIcmClip[][2] = {{kMethodHost, kClipRadio},         {kMethodDriver, kClipRadio},
                               {kMethodDevice, kClipRadio},       {kIntentContrast, kClipRadio},
                               {kIntentSaturation, kClipRadio},   {kIntentColorimetric, kClipRadio},
                               {kIntentAbsolute, kClipRadio},     {IDOK, 0},
                               {IDCANCEL, 0},                     {kDefault, 0},
                               {kHelp, 0}};

// The radio buttons of a group with the field value each stands for.
struct Radio {
  int control;
  BYTE value;
};
constexpr Radio kMethods[] = {{kMethodHost, 2}, {kMethodDriver, 3}, {kMethodDevice, 4}};
constexpr Radio kIntents[] = {{kIntentContrast, 2}, {kIntentSaturation, 1}, {kIntentColorimetric, 3}, {kIntentAbsolute, 4}};

struct IcmDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
std::map<HWND, IcmDialog>& IcmDialogs() {
  static std::map<HWND, IcmDialog> dialogs;
  return dialogs;
}

// A value outside 1 to 4 leaves the group as it is; a method of 1 (none)
// shows as the host's.
template <size_t N>
void ShowGroup(HWND dialog, const Radio (&group)[N], BYTE value) {
  if (value < 1 || value > 4) return;
  const BYTE shown = (&group[0] == &kMethods[0] && value == 1) ? 2 : value;
  for (const Radio& r : group) Check(dialog, r.control, r.value == shown);
}
// The checked radio into the field; with none checked the field stays.
template <size_t N>
void ReadGroup(HWND dialog, const Radio (&group)[N], BYTE* field) {
  for (const Radio& r : group)
    if (Checked(dialog, r.control)) *field = r.value;
}
void ShowBoth(HWND dialog, const OEMDEV* s) {
  ShowGroup(dialog, kMethods, s->ColorICM.nMethod);
  ShowGroup(dialog, kIntents, s->ColorICM.nIntent);
}

bool IsMethod(int id) { return id == kMethodHost || id == kMethodDriver || id == kMethodDevice; }
bool IsIntent(int id) { return id >= kIntentContrast && id <= kIntentAbsolute; }

// The colour dialogs' answer to a download manager that is not installed or
// does not start.
void StartDownloadManager(HWND dialog) {
  if (!StartDLManager()) ShowModelMessageBox(dialog, 8, 410, 0, MB_OK | MB_ICONWARNING, 0, 0);
}

// The profile management dialog with the page context; -1 while this build
// has none.
INT32 RunManageProfileDialog(HWND owner, const void* ctx) {
  auto proc = g_hInstance ? GET_EXPORT(g_hInstance, ManageProfileDlgProc) : nullptr;
  return proc ? MyDialogBox(g_hDlgResInst, owner, 218, proc, reinterpret_cast<LPARAM>(ctx)) : -1;
}

// The colour setting body's controls of every template kind: the image,
// text and graphics columns (group, RGB source, colour matching, gray
// treatment, destination profile, halftone, edge enhancement), the profile
// group, the buttons; stop icons and the rule have no topic of their own.
constexpr int kColorSettingHelpIds[] = {
    1393, 6634, 1528, 6635, 1529, -1, 1032, 9510,
    // Image.
    1501, 6640, 1502, 6641, 1504, 6641, 1468, 6642, 1354, 6642, 1469, 6643, 1335, 6643,
    1597, 6644, 1599, 6644, 1471, 6645, 1332, 6645, 2509, 6646,
    // Text.
    1506, 6650, 1507, 6651, 1509, 6651, 1465, 6652, 1353, 6652, 1466, 6653, 1334, 6653,
    1589, 6654, 1592, 6654, 1467, 6655, 1330, 6655, 2510, 6656,
    // Graphics.
    1473, 6660, 1475, 6667, 1477, 6668, 1511, 6661, 1513, 6661, 1514, 6662, 1516, 6662, 1517, 6663, 1519, 6663,
    1582, 6664, 1584, 6664, 1520, 6665, 1522, 6665, 2511, 6666,
    // Profiles.
    1523, 6670, 1398, 6671, 1524, 6671, 1527, -1, 1526, 6672, 1625, 6673, 1627, 6673, 1629, -1,
    1408, 6674, 1525, 6674, 1630, 6675, 1069, -1, 0, 0};

}  // namespace

INT32 ColorSettingTemplateId() {
  INT32 type = g_pModelTable ? g_pModelTable->nColorSettingDlgType : 1;
  // The Vista build knows types 4 and 6 only.
  if (IsVistaKitBuild() && type != 4 && type != 6) type = 4;
  switch (type) {
    case 1: return 122;
    case 3: return 128;
    case 4: return 2505;
    case 5: return 2507;
    case 6: return 2529;
    case 7: return 2589;
    default: return 124;
  }
}

INT_PTR IcmSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kIcmTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    const void* ctx = reinterpret_cast<const void*>(lParam);
    IcmDialog& d = IcmDialogs()[dialog];
    d.ctx = ctx;
    d.tooltip = dialog_frame::Begin(dialog, ctx, kIcmTemplate, "Dlg_ICM");
    dialog_frame::Snapshot(ctx);
    if (const OEMDEV* s = GetSheetDocSettings(ctx)) ShowBoth(dialog, s);
    dialog_frame::DisablePermissionList(dialog, ctx, kLocked);
    // The driver and device methods are not offered from Windows Vista on,
    // whatever the permission; a stored one still shows.
    if (IsVistaOrLater())
      for (int id : {kMethodDriver, kMethodDevice}) EnableWindow(GetDlgItem(dialog, id), FALSE);
    return FALSE;
  }
  auto it = IcmDialogs().find(dialog);
  OEMDEV* s = it == IcmDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  const IcmDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      // Only a click acts.
      const int id = int(wParam);
      if (IsMethod(id) || IsIntent(id)) {
        BYTE& field = IsMethod(id) ? s->ColorICM.nMethod : s->ColorICM.nIntent;
        const BYTE old = field;
        if (IsMethod(id)) ReadGroup(dialog, kMethods, &field);
        else ReadGroup(dialog, kIntents, &field);
        const int r = DoConstraints(0, dialog, d.tooltip, WORD(id), -1);
        if (r == kCstRefused || r == kCstConflict) field = old;
        DispHint(dialog, d.ctx, kIcmTemplate, TRUE);
        if (IsMethod(id)) ShowGroup(dialog, kMethods, field);
        else ShowGroup(dialog, kIntents, field);
        return TRUE;
      }
      switch (id) {
        case IDOK:
          ReadGroup(dialog, kMethods, &s->ColorICM.nMethod);
          ReadGroup(dialog, kIntents, &s->ColorICM.nIntent);
          if (s->ColorICM.nMethod == 1) s->ColorICM.nMethod = 2;
          SetDrvOptItemSel(d.ctx, 10, LONG(s->ColorICM.nMethod) - 1);
          SetDrvOptItemSel(d.ctx, 11, LONG(s->ColorICM.nIntent) - 1);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, d.ctx, 6520, u"ICM Setting Dialog", kIcmClip, int(std::size(kIcmClip)));
          return FALSE;
        case kDefault:
          FocusDlgItem(dialog, kDefault);
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
            s->ColorICM.nMethod = def->ColorICM.nMethod;
            s->ColorICM.nIntent = def->ColorICM.nIntent;
          }
          DoConstraints(0, dialog, d.tooltip, 0, -1);
          DispHint(dialog, d.ctx, kIcmTemplate, TRUE);
          ShowBoth(dialog, s);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kStop)) {
        ReqDrawStopInfoIcon(dialog, kStop, item, StopIconTable);
        return TRUE;
      }
      if (item->CtlID == UINT(kHintIcon)) {
        DrawHintIcon(dialog, item);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kIcmHelpIds); return TRUE;
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d.tooltip);
      IcmDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK ColorSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ComboTipDlgHook(dialog, message, wParam, lParam);
  // The body is the device library's, given the template of the model's
  // colour setting type as the plug-in's sheets know it.
  const void* ctx = GetDlgUserData(dialog);
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(ColorSettingTemplateId(), dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    // Without the device library the shell keeps its page context itself.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  if (dialog_frame::HelpMessage(message, wParam, lParam, kColorSettingHelpIds)) return TRUE;
  if (message != WM_COMMAND || !ctx || !GetWindowLongPtrW(dialog, DWLP_USER)) return FALSE;
  switch (wParam) {
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, GetSheetKind(ctx) == SheetKind::Fax ? 6632 : 6633); return FALSE;
    case 1393: StartDownloadManager(dialog); return TRUE;
    case 1528:
      if (RunManageProfileDialog(dialog, ctx) == IDOK) SendMessageW(dialog, WM_PROFILES_CHANGED, 0, 0);
      return TRUE;
    case IDOK:
    case IDCANCEL:
      // The device library ends its dialog; without it the shell does.
      EndDialog(dialog, INT_PTR(wParam));
      return TRUE;
    default: return FALSE;
  }
}
