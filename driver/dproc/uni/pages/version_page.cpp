// The Version page (template 106) and the version information dialog
// (template 186): the driver name and version, the versions of the core, of
// the sub-components and of the model data, and the model's notice lines,
// under the device library's logo. Nothing here is edited: no preset bar,
// no preview, no constraint run and no apply step.
#include <algorithm>
#include <string>

#include "constraints/hints.h"
#include "devtalk/print_popups.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

constexpr INT32 kPage = 106, kDialog = 186;
constexpr int kIcon = 1224, kDriverName = 1225, kDriverVersion = 1170, kVersionBox = 2227, kClose = 2265;
constexpr int kNotices[3] = {1171, 1172, 1174};
constexpr int kCentred[] = {kDriverName, kDriverVersion, kVersionBox, 1171, 1172, 1174};
constexpr char16_t kCoreVersion[] = u"2.04.28-1.21", kSubVersion[] = u"1.0.0";
// Longest texts the version line and the version box carry.
constexpr size_t kVersionLineMost = 260, kVersionBoxMost = 289;

// Pairs of control id and help topic, closed by a pair of zeros; -1 marks a control without help.
constexpr INT32 kPageHelpIds[] = {1224, -1, 1225, -1, 1170, -1, 2227, -1, 1171, -1,
                                  1172, -1, 1174, -1, 1176, -1, 0,    0};
// Here only the close button has a topic of its own.
constexpr INT32 kDialogHelpIds[] = {2265, 9110, 1224, -1, 1225, -1, 1170, -1, 2227, -1,
                                    1171, -1,   1172, -1, 1174, -1, 1176, -1, 0,    0};

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

// The device library's hook sees the message first; true when it handled it.
bool DeviceHook(INT32 number, HWND window, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc));
  if (!hook) return false;
  // Starts at zero, so a hook that leaves it alone counts as not having handled the message. The
  // result is overwritten even then, and callers use it only when this function returns true.
  INT32 handled = 0;
  *result = hook(number, window, message, wParam, lParam, &handled);
  return handled != 0;
}

std::u16string TableText(const DlgDispString* table, const char* key, bool* present) {
  *present = false;
  // A row with an empty key ends the table, and a null table is treated as having no rows. The
  // first matching key decides.
  for (const DlgDispString* r = table; r && r->szKey[0]; ++r) {
    if (!ModelNameEquals(r->szKey, key)) continue;
    // Reads at most 47 units, so a text that fills its field without a terminator is not overrun.
    const std::u16string text(r->szText, std::find(r->szText, r->szText + 47, u'\0'));
    // A key the model data did not fill is not in the table for this page.
    *present = !text.empty();
    return text;
  }
  return {};
}

std::u16string VersionText(VersionTextId id) {
  const WCHAR* v = g_szVersionText[id];
  return std::u16string(v, std::find(v, v + kVersionTextUnits - 1, u'\0'));
}

// Fills the texts of the page or the dialog from its display-string table.
void FillVersionTexts(HWND window, const void* ctx, const DlgDispString* table) {
  WCHAR name[260] = {};  // the driver name routine fills up to MAX_PATH characters
  // Without a printer handle the name stays empty, and the control is cleared rather than left
  // with its template text.
  if (HANDLE printer = GetSheetPrinterHandle(ctx)) GetPrinterDriverName(printer, name, nullptr);
  SetDlgItemTextW(window, kDriverName, name);

  const WCHAR* labelText = g_DispTexts.szVersionDriver;
  std::u16string line(labelText, std::find(labelText, labelText + 47, u'\0'));
  // The label and the driver version are joined by one space: "Version" and "1.2.6" give "Version
  // 1.2.6".
  if (line.size() < kVersionLineMost) line += u' ';
  line += VersionText(kVerDriver);
  if (line.size() > kVersionLineMost) line.resize(kVersionLineMost);
  SetDlgItemTextW(window, kDriverVersion, line.c_str());

  const char* const keys[3] = {"Version_Core", "Version_Sub", "Version_WRB"};
  // Five part versions joined by dots in this fixed order. Four parts of 6.0.1 followed by 5.0.1
  // read 6.0.1.6.0.1.6.0.1.6.0.1.5.0.1.
  const std::u16string model = VersionText(kVerBasic) + u"." + VersionText(kVerUISetup) + u"." +
                               VersionText(kVerLocalize) + u"." + VersionText(kVerCommand) + u"." +
                               VersionText(kVerConstraint);
  const std::u16string values[3] = {kCoreVersion, kSubVersion, model};
  std::u16string box;
  size_t longest = 0;
  for (int i = 0; i < 3; ++i) {
    bool present = false;
    const std::u16string label = TableText(table, keys[i], &present);
    // A line without a label is dropped whole: it leaves no blank line and does not count towards
    // the tab position.
    if (!present) continue;
    longest = std::max(longest, label.size());
    // The break goes before every line but the first, so the box does not end in an empty line.
    if (!box.empty()) box += u"\r\n";
    box += label + u"\t: " + values[i];
  }
  if (box.size() > kVersionBoxMost) box.resize(kVersionBoxMost);
  if (HWND edit = GetDlgItem(window, kVersionBox)) {
    // Tab stops are in dialog units, about 4 to a character. A longest label of 10 characters
    // gives 10 * 4 + 4 = 44, which puts the colons of all lines in one column. The stop is set
    // before the text so that the text is laid out with it.
    INT tab = static_cast<INT>(longest * 4 + 4);
    SendMessageW(edit, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab));
    SetWindowTextW(edit, box.c_str());
  }
  for (int i = 0; i < 3; ++i) SetDlgItemTextW(window, kNotices[i], g_DispTexts.szCopyright[i]);
}

// The logo above the driver name, then the six text controls centred in the
// client area (tops and sizes kept); redone at every paint, so a resized
// window stays centred.
void PaintVersionInfo(HWND window) {
  // The icon control is hidden even when the device library has no logo routine.
  ShowEnableDlgItem(window, kIcon, FALSE);
  RECT client{};
  GetClientRect(window, &client);
  const int centre = (client.right - client.left) / 2;
  PAINTSTRUCT ps{};
  // BeginPaint and EndPaint run with or without a logo, because they mark the window as painted;
  // otherwise WM_PAINT would keep coming.
  HDC dc = BeginPaint(window, &ps);
  if (auto logo = DeviceLibraryFunction<decltype(&DrawLogoVersionTab)>(kDrawLogoVersionTab)) {
    int top = 0;
    if (HWND name = GetDlgItem(window, kDriverName)) {
      RECT r{};
      GetWindowRect(name, &r);
      // The rectangle arrives in screen coordinates and is mapped to the client area as two
      // points.
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
      top = r.top;
    }
    // Half the top of the driver name is the middle of the space above it: a name at 60 puts the
    // logo at 30. Without that control the height is 0.
    logo(dc, window, centre, top / 2);
  }
  EndPaint(window, &ps);
  for (int id : kCentred) {
    HWND c = GetDlgItem(window, id);
    if (!c) continue;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    const int width = r.right - r.left;
    // A control 300 wide in a client area of 400 moves to 50. FALSE moves it without repainting,
    // so the layout does not itself ask for another paint.
    MoveWindow(c, (client.right - client.left - width) / 2, r.top, width, r.bottom - r.top, FALSE);
  }
}

void ShowHelp(HWND target, UINT command, const INT32* ids) {
  ShowDriverHelp(target, command, reinterpret_cast<ULONG_PTR>(ids));
}

// WM_HELP names the control in its HELPINFO, WM_CONTEXTMENU passes the window in wParam. The
// answer is FALSE in both cases, so the dialog's default handling still follows.
BOOL HelpMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const INT32* ids) {
  if (message == WM_HELP) {
    if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
      ShowHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, ids);
  } else if (message == WM_CONTEXTMENU) {
    ShowHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, ids);
  }
  return FALSE;
}

}  // namespace

INT_PTR Prc_DocVersionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs ahead of the device hook, so it happens even when the hook takes over the initialisation.
  // The settings prompt below comes after the hook and is skipped in that case.
  if (message == WM_INITDIALOG) GetSheetTabTooltips(window);
  INT_PTR hooked = 0;
  if (DeviceHook(kPage, window, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) PromptUserSettingsOnce(window, reinterpret_cast<const void*>(lParam));
  switch (message) {
    case WM_INITDIALOG: {
      const void* ctx = reinterpret_cast<const void*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, static_cast<LONG_PTR>(lParam));
      const DlgDispString* table = FindDispStringTable("Property_7");
      // The table's texts go in first, so a control that both calls set ends up with the text from
      // FillVersionTexts.
      ReplaceDlgDispString(window, table);
      FillVersionTexts(window, ctx, table);
      // Zero tells the dialog manager not to set the default focus; PSN_SETACTIVE below moves it
      // to the tab control.
      return 0;
    }
    case WM_PAINT:
      PaintVersionInfo(window);
      return 1;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr) return 0;
      if (hdr->code == static_cast<UINT>(PSN_HELP)) {
        ShowDriverHelp(window, HELP_CONTEXT, 9000);
      } else if (hdr->code == static_cast<UINT>(PSN_SETACTIVE)) {
        // The focus change is posted, not sent, so it takes place after the sheet has finished
        // activating the page. The last argument 1 says that wParam is a window handle.
        if (HWND tabs = PropSheet_GetTabControl(SheetOf(window)))
          PostMessageW(SheetOf(window), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
      }
      // Zero is also the answer to PSN_KILLACTIVE and PSN_APPLY, and lets the sheet go on.
      return 0;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      return HelpMessages(window, message, wParam, lParam, kPageHelpIds);
    default:
      return 0;
  }
}

INT_PTR VersionInfoDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The template number passed here tells the hook that the message belongs to the dialog and not
  // to the page.
  if (DeviceHook(kDialog, window, message, wParam, lParam, &hooked)) return hooked;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, static_cast<LONG_PTR>(lParam));
      const DlgDispString* table = FindDispStringTable("Dlg_VersionInfo");
      ReplaceDlgDispString(window, table);
      FillVersionTexts(window, reinterpret_cast<const void*>(lParam), table);
      // Unlike the page, the dialog accepts the default focus.
      return TRUE;
    }
    case WM_PAINT:
      PaintVersionInfo(window);
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      return HelpMessages(window, message, wParam, lParam, kDialogHelpIds);
    case WM_COMMAND:
      // Close ends the dialog with the same result as OK. Escape arrives as IDCANCEL, so it ends
      // with the cancel result; other commands are left unhandled.
      switch (LOWORD(wParam)) {
        case IDOK:
        case kClose:
          EndDialog(window, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}
