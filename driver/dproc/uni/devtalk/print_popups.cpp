/*
 * Works out which authentication a device uses, hands print-start callers to the middle-server
 * dialog, shows the outcome of a credential check and runs a document sheet's start-up checks. The
 * start-up checks and the frame redraw reach their sheet through the page and share the flags of
 * its SheetDeviceTalk. PromptUserSettingsOnce only posts kMsgRedrawSheetFrame; RedrawSheetFrame
 * draws, and only when bFrameRedrawWanted is set, a separate flag from the bFrameRedrawPosted that
 * stops a second post. Inside the checks the prompt must come before the import marker is cleared,
 * because it reads that marker.
 */
#include "devtalk/print_popups.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "devtalk/credential_dialogs.h"
#include "devtalk/device_talk_pages.h"
#include "devtalk/middle_server_dialog.h"
#include "model/auth_messages.h"
#include "files/cipher.h"
#include "base/vendor_name.h"
#include "files/credential_store.h"
#include "files/preset_sheet.h"
#include "settings/device_option.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/modal_answer.h"
#include "plat/user.h"
#include "constraints/constraints.h"
#include "devtalk/bidi_exports.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"

namespace {

using namespace credential_offsets;

// Gives a byte view of the settings, since the credential fields are reached by byte offset rather
// than by member.
BYTE* Bytes(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }

}  // namespace

// Verify: the entries as stored in S checked on the device, the result
// shown as a message box.
void ShowVerifyResult(HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area, OEMDEV* s, BOOL useInterim) {
  CHAR detail[260] = {};
  const DWORD code = VerifyUserOnDevice(nullptr, printer, block, area, s, detail, sizeof detail, useInterim);
  const WCHAR* text = GetAuthResultMessage(INT32(code), detail);
  const WCHAR* caption = GetAuthMessageText(8);
  // A null caption would make MessageBoxW title the box "Error", so a missing one becomes an empty
  // string.
  if (text && text[0]) MessageBoxW(nullptr, text, caption ? caption : u"", MB_OK | MB_ICONINFORMATION);
}

int PopupAuthKind(const DevOptionArea* area, const ModelTable* mt) {
  if (!area) return 0;
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Engin")) return 1;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_GeneralSV")) return 2;
  // A device set to a middle server still yields 0 when the model lacks bInterimAuthenticSetting
  // or no model table is given.
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV"))
    return mt && mt->bInterimAuthenticSetting ? 3 : 0;
  return 0;
}

ZEMRA_EXPORT DWORD Popup_MiddleServerAuthenticDlg(MiddleServerPopupArgs* args) {
  // The printer argument is dereferenced below, so it must be present; area and block are passed
  // on even when null. A refused call returns the same value as Cancel.
  if (!args || !args->settings || !args->printer) return kPopupCancel;
  return RunMiddleServerAuthDialog(nullptr, GetActiveWindow(), args->settings, args->area, *args->printer,
                                   args->block);
}

void PromptUserSettingsOnce(HWND pageWindow, const void* page) {
  OEMDEV* s = page ? GetSheetDocSettings(page) : nullptr;
  BYTE* ui = page ? GetSheetUiState(page) : nullptr;
  if (!s || !ui) return;
  BYTE* p = Bytes(s);
  const ModelTable* mt = g_pModelTable;
  const DevOptionArea* area = GetSheetDevOptions(page);
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  // The once-per-sheet flags live with the sheet's device talk; the fax
  // kit's sheet keeps none, so there the checks run at every page start.
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  if (t && IsVistaKitBuild() && !t->bFrameRedrawPosted && pageWindow) {
    t->bFrameRedrawPosted = 1;
    PostMessageW(pageWindow, kMsgRedrawSheetFrame, 0, 0);
  }
  constexpr size_t kImportMarker = 44;
  if (!t || !t->bUserSettingsPrompted) {
    WCHAR id = 0;
    // One character is enough: a zero first character means that no ID is stored.
    std::memcpy(&id, p + kSecurePrintId, sizeof id);
    FixSettingList fixed{};
    std::memcpy(&fixed, ui + sheet::kUiFixSetting, sizeof fixed);
    if (mt && mt->bPopupUserSettingDlg && LoadField<INT32>(p, kImportMarker) == 0 && area &&
        IsSecurePrintFixedNoOutputMethod(mt, area, list, &fixed) && !area->PopupUserSettingDlg && id == 0) {
      // The dialog's open reason: secure print (bit 3), not the box (bit 4).
      const DWORD mode = LoadField<DWORD>(ui, sheet::kUiDialogModeFlags);
      // The dialog reads its reason from these flags, so they are set before it runs: 0x11 becomes
      // 0x09.
      StoreField<DWORD>(ui, sheet::kUiDialogModeFlags, (mode | 0x8u) & ~0x10u);
      if (RunUserSettingsDialog(pageWindow, page) == kPopupOk) {
        if (pageWindow) SendMessageW(GetParent(pageWindow), PSM_CHANGED, reinterpret_cast<WPARAM>(pageWindow), 0);
        // The preset bar then shows "Untitled" (it refills at the page's activation).
        MarkPresetListChanged(LoadField<PresetList*>(ui, sheet::kUiPresetList), GetSheetDocSettings(page));
      }
      // The flags are loaded again so that other bits changed during the dialog survive. Both
      // reason bits end clear, whatever they were before: 0x09 becomes 0x01.
      StoreField<DWORD>(ui, sheet::kUiDialogModeFlags, LoadField<DWORD>(ui, sheet::kUiDialogModeFlags) & ~0x18u);
    }
    // Set even when the dialog was cancelled or not needed, so later page starts skip this block.
    if (t) t->bUserSettingsPrompted = 1;
  }
  if (!t || !t->bAuthenticationWarned) {
    // Only a model with the option can require authentication.
    bool hasOption = false;
    // The scan stops at an empty key or the table's limit. Comparing the length, 21, as well as
    // the bytes rejects longer keys that merely begin with this name.
    for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i)
      if (strnlen(list[i].szKey, 32) == 21 && std::memcmp(list[i].szKey, "DevUserAuthentication", 21) == 0)
        hasOption = true;
    // A middle server that the model does not support counts as no requirement, matching the 0
    // from PopupAuthKind.
    const bool required = area && hasOption &&
                          !IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Dis") &&
                          !(IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV") &&
                            !(mt && mt->bInterimAuthenticSetting));
    const bool middleServer =
        area && IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV");
    WCHAR first = 0;
    std::memcpy(&first, p + kUserName, sizeof first);
    // User type 0 passes without a name, type 1 needs one, and other types fail unless a middle
    // server is set.
    const bool usable = middleServer || p[kUserType] == 0 || (p[kUserType] == 1 && first != 0);
    if (required && !usable) ShowModelMessageBox(pageWindow, 7, 281, 0, MB_OK | MB_ICONWARNING, 0, 0);
    if (t) t->bAuthenticationWarned = 1;
  }
  StoreField<INT32>(p, kImportMarker, 0);
}

void RedrawSheetFrame(HWND pageWindow) {
  const void* page = pageWindow ? GetDlgUserData(pageWindow) : nullptr;
  SheetDeviceTalk* t = page ? SheetDeviceTalkOf(GetSheetUiState(page)) : nullptr;
  HWND parent = pageWindow ? GetParent(pageWindow) : nullptr;
  if (!t || !t->bFrameRedrawWanted || !parent) return;
  RECT r{};
  GetWindowRect(parent, &r);
  // GetWindowRect returns screen coordinates but RedrawWindow expects client ones. The frame lies
  // outside the client area, so the first corner is usually negative: a window at (100,100) whose
  // client area starts at (108,130) gives (-8,-30).
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(parent, &corners[0]);
  ScreenToClient(parent, &corners[1]);
  const RECT whole{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  // RedrawWindow's frame, invalidate, erase and erase-now flags.
  constexpr UINT kFrame = 0x0400, kInvalidate = 0x0001, kErase = 0x0004, kEraseNow = 0x0200;
  RedrawWindow(parent, &whole, nullptr, kFrame | kInvalidate | kErase | kEraseNow);
}
