// The preset dialogs: save, edit and restore items.
#include "pages/preset_dialogs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "files/dialog_lists.h"
#include "files/preset_sheet.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preset_bar.h"
#include "pages/preset_files.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"
#include "summary/listers.h"
#include "summary/show_settings.h"

namespace {

// Controls of the save and edit dialogs.
constexpr int kNameLabel = 1900, kName = 1901, kIconCheck = 1902, kIconCombo = 1903, kSharing = 1904,
              kCommentLabel = 1905, kComment = 1906;
constexpr int kList = 1907, kUp = 1908, kDown = 1909, kDelete = 1910, kImport = 1911, kExport = 1912,
              kOption = 1913, kShowSettings = 1914, kTabs = 1915, kSettingsList = 1916, kCount = 1918,
              kPreview = 1235, kFirstFocus = 1199;
// Restore items: check boxes 1920 to 1926 bound to category flags 0 to 6;
// 1928 (flag 7, the colour profile list) is never shown.
constexpr int kRestoreFirst = 1920, kRestoreSharing = 1926, kRestoreProfiles = 1928, kSelectAll = 1034,
              kDefault = 1032;
// Typing in the name field stops at 30 characters, while the field is read with room for 31 units,
// the count that is also copied out of a record's header.
constexpr int kNameChars = 30, kCommentChars = 255;
// Preselected in the save dialog when the model has at least 57 icons, numbers 0 to 56; with
// fewer, the first entry of the combo is taken.
constexpr INT32 kDefaultIcon = 56;
constexpr int kHelpOption = 9845;

// Message numbers of the model's general message table.
constexpr INT32 kMsgCaptionSave = 1, kMsgEmptyName = 3, kMsgEmptyNameExtra = 100, kMsgSameName = 4,
                kMsgSameNameSave = 160, kMsgSameNameEdit = 161, kMsgCaptionDelete = 5, kMsgDelete = 6,
                kMsgDeleteExtra = 300, kMsgWarning = 7, kMsgNotSaved = 1, kMsgImportFailed = 242,
                kMsgExportFailed = 243;

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

// The device library's hook and the combo tips see every message first; a
// hook that handles the message ends it.
bool OfferToHooks(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  // The entry is looked up again for each message and may be null, in which case the dialogs work
  // without a hook.
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    // Starts at 0, so a hook that leaves it alone lets the message go on to the dialog whatever it
    // returned.
    INT32 handled = 0;
    const INT_PTR r = hook(templateId, dialog, message, wParam, lParam, &handled);
    if (handled) {
      *result = r;
      return true;
    }
  }
  // Reached just for messages the library left unhandled. The tips have no say in the result, so
  // the dialog's own handling still follows.
  ComboTipDlgHook(dialog, message, wParam, lParam);
  return false;
}

// The common table is applied first and the section's own table after it. A section without a
// table leaves the common texts in place.
void PutTexts(HWND dialog, const char* section) {
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable(section)) ReplaceDlgDispString(dialog, table);
}

// The parameter counts characters without the terminator: 31 gives a buffer of 32 units, and
// GetDlgItemTextW cuts a longer text to 31 plus the terminator. The string is then shortened to
// its real length, so an empty or absent control gives an empty string.
std::u16string ItemText(HWND dialog, int id, int units) {
  std::u16string text(size_t(units) + 1, u'\0');
  GetDlgItemTextW(dialog, id, text.data(), units + 1);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
// A control the template does not have is passed over, which lets one routine serve templates with
// different controls.
void Enable(HWND dialog, int id, bool on) {
  if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, on);
}

// Both names start as empty strings and stay so when the sheet has no printer handle;
// HasAdminAccess relies on that.
struct Names {
  WCHAR printer[260] = {};
  WCHAR driver[260] = {};
};
Names NamesOf(const void* ctx) {
  Names n;
  // The sheet may hold either null or INVALID_HANDLE_VALUE for "no printer", so both are tested
  // before the handle is used.
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  if (printer && printer != INVALID_HANDLE_VALUE) {
    ReadPrinterName(printer, n.printer, 260);
    GetPrinterDriverName(printer, n.driver, nullptr);
  }
  return n;
}
// A printer without a readable name counts as having no administer access, so the shared store
// stays closed to the user.
bool HasAdminAccess(const void* ctx) {
  const Names n = NamesOf(ctx);
  return n.printer[0] && HasPrinterAdminAccess(n.printer);
}

// Gives an address inside the sheet's UI state and not a copy, so it must not outlive that state.
// Null when the sheet has none.
const BYTE* SheetFixList(const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui ? ui + sheet::kUiFixSetting : nullptr;
}

// Stores the sheet's presets: the per-user and the shared store, then the
// order. False when a store could not be written.
bool StorePresets(const void* ctx, PresetList* list, bool user, bool shared) {
  const Names n = NamesOf(ctx);
  bool ok = true;
  // The call stands left of "&& ok" here and in the next two steps. With ok first, a failure of
  // the user store would short-circuit and the shared store and the order would not be written at
  // all.
  if (user) ok = SaveUserPresets(list, g_szVendorName, n.printer, n.driver) && ok;
  if (shared) ok = SaveSharedPresetsByName(list, n.printer) && ok;
  return SavePresetOrder(list, g_szVendorName, n.printer, n.driver) && ok;
}

// ---- Restore items.

void ShowRestoreItems(HWND dialog, const void* ctx) {
  const ModelTable* mt = g_pModelTable;
  ShowEnableDlgItem(dialog, kRestoreProfiles, FALSE);
  // Items 1922, 1923 and 1924 are shown just for models with the matching feature. Without a model
  // table all three are hidden.
  ShowEnableDlgItem(dialog, kRestoreFirst + 2, mt && mt->bMediaTypeDetail);
  ShowEnableDlgItem(dialog, kRestoreFirst + 3, mt && (mt->nOverlayDlgType == 1 || mt->nOverlayDlgType == 2));
  ShowEnableDlgItem(dialog, kRestoreFirst + 4, mt && mt->bPerPageSetting);
  // Box 1926 depends on two things: administer access and the check of box 1925. Without access it
  // is cleared as well as disabled, so a check set by SetRestoreItems does not survive for an
  // ordinary user.
  const bool admin = HasAdminAccess(ctx);
  if (!admin) Check(dialog, kRestoreSharing, false);
  Enable(dialog, kRestoreSharing, admin && IsChecked(dialog, kRestoreFirst + 5));
}

void SetRestoreItems(HWND dialog, const void* ctx, const BYTE* flags) {
  // Flag i belongs to box 1920 + i, so flag 6 is box 1926. Null flags clear all seven boxes. The
  // checks must be set before ShowRestoreItems, which reads box 1925 to decide on box 1926.
  for (int i = 0; i <= 6; ++i) Check(dialog, kRestoreFirst + i, flags && flags[i]);
  ShowRestoreItems(dialog, ctx);
}

void ReadRestoreItems(HWND dialog, const void* ctx, BYTE* flags) {
  for (int i = 0; i <= 5; ++i) flags[i] = IsChecked(dialog, kRestoreFirst + i) ? 1 : 0;
  // Without administer access flag 6 keeps the value the caller passed in, so editing a preset
  // does not drop a flag the user could not see as his own choice. Flag 7 is left alone in every
  // case.
  if (HasAdminAccess(ctx)) flags[6] = IsChecked(dialog, kRestoreSharing) ? 1 : 0;
}

// Select All, Default and the watermark item's sharing rule; true when the
// command was one of them.
bool RestoreItemCommand(HWND dialog, const void* ctx, WORD id) {
  if (id == kSelectAll) {
    // The last entry stands for flag 7, which has no visible box. For a user without administer
    // access ShowRestoreItems takes the sharing check away again, which leaves flags 0 to 5 set.
    const BYTE all[8] = {1, 1, 1, 1, 1, 1, 1, 0};
    SetRestoreItems(dialog, ctx, all);
    return true;
  }
  if (id == kDefault) {
    const BYTE none[8] = {};
    SetRestoreItems(dialog, ctx, none);
    return true;
  }
  // The box has already toggled itself; what is left to do is to enable or disable the sharing box
  // that depends on it.
  if (id == kRestoreFirst + 5) {
    ShowRestoreItems(dialog, ctx);
    return true;
  }
  return false;
}

// ---- Save dialog.

void InitIconControls(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kIconCombo);
  const INT32 count = GetPresetIconCount();
  if (count > 0 && combo) {
    FillPresetIconCombo(combo);
    // The combo position need not equal the icon number, hence the conversion. With 40 icons, for
    // example, 40 is less than 57 and position 0 is selected.
    SendMessageW(combo, CB_SETCURSEL, WPARAM(count >= kDefaultIcon + 1 ? PresetIconComboPosition(kDefaultIcon) : 0), 0);
    Check(dialog, kIconCheck, true);
  } else {
    // The check box is left unchecked as well as disabled. SaveDialogOk then sees no shown icon
    // and does not insist on a choice in the combo.
    Enable(dialog, kIconCheck, false);
    Enable(dialog, kIconCombo, false);
  }
}

void InitSaveDialog(HWND dialog, const void* ctx) {
  // The context comes as a parameter of WM_INITDIALOG alone, so it is stored in the window for the
  // messages that follow.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // One procedure serves two templates; the presence of the first restore box tells which of them
  // is open.
  const bool restore = GetDlgItem(dialog, kRestoreFirst) != nullptr;
  PutTexts(dialog, restore ? "Dlg_SaveEasySet2" : "Dlg_SaveEasySet");
  CreateToolWindows(dialog);
  CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, ctx, restore ? kSaveRestoreTemplate : kSaveTemplate, FALSE);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameChars, 0);
  SendDlgItemMessageW(dialog, kComment, EM_LIMITTEXT, kCommentChars, 0);
  SetTextBoxLimit(dialog, ctx, kName, kNameChars);
  SetTextBoxLimit(dialog, ctx, kComment, kCommentChars);
  // A new preset is shared when there is room for it among the shared ones;
  // without administer access it can only be the user's own.
  const PresetCounts n = CountSheetPresets(ctx);
  // The box can be changed just when both stores are possible. With room among the shared presets
  // but none among the user's own, it stays checked and disabled; with the shared store full or
  // closed, it is unchecked and disabled.
  if (HasAdminAccess(ctx) && n.nShared < kPresetRoomShared) {
    Check(dialog, kSharing, true);
    Enable(dialog, kSharing, n.nUser < kPresetRoomUser);
  } else {
    Check(dialog, kSharing, false);
    Enable(dialog, kSharing, false);
  }
  InitIconControls(dialog);
  // Must come after InitIconControls, because it reads the check and the enabled state set there.
  Enable(dialog, kIconCombo, IsChecked(dialog, kIconCheck) && IsWindowEnabled(GetDlgItem(dialog, kIconCheck)));
  if (restore) {
    const BYTE none[8] = {};
    SetRestoreItems(dialog, ctx, none);
  }
}

void SaveDialogOk(HWND dialog, const void* ctx) {
  // Each check that fails returns before EndDialog, so the dialog stays open with the user's
  // input. Nothing is added to the list until all of them have passed.
  if (!ValidateTextBox(dialog, ctx, kName, 0, 0, 0, kNameChars) ||
      !ValidateTextBox(dialog, ctx, kComment, 0, 0, 0, kCommentChars))
    return;
  PresetList* list = SheetPresetList(ctx);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!list || !s) return;
  const std::u16string name = ItemText(dialog, kName, 31);
  if (name.empty()) {
    ShowModelMessageBox(dialog, kMsgCaptionSave, kMsgEmptyName, kMsgEmptyNameExtra, MB_OK | MB_ICONWARNING, 0, 0);
    SetFocus(GetDlgItem(dialog, kName));
    return;
  }
  const DWORD kind = IsChecked(dialog, kSharing) ? kPresetStoreShared : kPresetStoreUser;
  // The search is made in the chosen store, so a user preset and a shared preset may carry the
  // same name. CommitItem compares names by the same rule.
  if (FindPreset(list, name.c_str(), kind)) {
    ShowModelMessageBoxText(dialog, kMsgCaptionSave, kMsgSameName, kMsgSameNameSave, MB_OK | MB_ICONWARNING,
                            name.c_str(), nullptr);
    SetFocus(GetDlgItem(dialog, kName));
    return;
  }
  const std::u16string comment = ItemText(dialog, kComment, kCommentChars);
  const bool iconShown = IsChecked(dialog, kIconCheck);
  // Negative when the combo has no choice. A hidden icon is then stored as number 0, through the
  // std::max below, since the record holds an unsigned WORD.
  const INT32 icon = SelectedPresetIcon(GetDlgItem(dialog, kIconCombo));
  // Only a shown icon needs a choice: a model without icons still saves.
  if (iconShown && icon < 0) {
    SetFocus(GetDlgItem(dialog, kIconCombo));
    return;
  }
  // The restore items go into the record as it is made, so that its body
  // carries the same flags as its header.
  BYTE flags[8] = {};
  // In the template without restore boxes the flags stay all zero. In the other one, flag 6 also
  // stays 0 when the user has no administer access.
  if (GetDlgItem(dialog, kRestoreFirst)) ReadRestoreItems(dialog, ctx, flags);
  const Names names = NamesOf(ctx);
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  PresetRecord* r = CreatePresetRecord(name.c_str(), comment.c_str(), flags, 0, iconShown ? 1 : 0,
                                       static_cast<WORD>(std::max(icon, 0)),
                                       printer == INVALID_HANDLE_VALUE ? nullptr : printer, names.printer, s, ctx);
  if (!r) return;
  // Once appended, the record belongs to the list. When the append fails it is still ours and has
  // to be freed here.
  if (!AppendPresetRecord(list, r, kind)) {
    FreePresetRecord(r);
    return;
  }
  // The pointer refers to a record in the list, so it is set after the append has succeeded.
  list->pSelected = r;
  // Just the store that received the preset is written, together with the order. A failed write
  // gives a warning, but the preset stays in the sheet's list and the dialog still closes with
  // IDOK.
  if (!StorePresets(ctx, list, kind == kPresetStoreUser, kind == kPresetStoreShared))
    ShowModelMessageBox(dialog, kMsgWarning, kMsgNotSaved, 0, MB_OK | MB_ICONWARNING, 0, 0);
  EndDialog(dialog, IDOK);
}

// ---- Edit dialog.

struct EditState {
  // Row of the item the fields belong to, or -1 for none. It may differ from the list box's own
  // selection for a moment: SwitchItem compares the two to find out whether the user has moved to
  // another row.
  INT32 current = -1;
  bool expanded = true;
  // Row that holds the sheet's selected preset, found while the list is filled. It stays -1 when
  // no preset was selected, and the dialog then opens on row 0.
  int wasSelectedRow = -1;
};
// State per dialog window. Looking up a window that has no entry creates one with the defaults
// above, and CloseEditDialog erases it. References into a std::map stay valid when other entries
// are added, so callers may hold an EditState& across calls that look it up again.
std::map<HWND, EditState>& EditStates() {
  static std::map<HWND, EditState> states;
  return states;
}

HWND ListOf(HWND dialog) { return GetDlgItem(dialog, kList); }
INT32 RowCount(HWND dialog) {
  const LRESULT n = SendMessageW(ListOf(dialog), LB_GETCOUNT, 0, 0);
  // LB_GETCOUNT gives LB_ERR, a negative number, on failure; that counts as no rows, so loops over
  // the rows simply end.
  return n > 0 ? static_cast<INT32>(n) : 0;
}
PresetDialogItem* ItemAt(HWND dialog, INT32 row) {
  return const_cast<PresetDialogItem*>(static_cast<const PresetDialogItem*>(DialogListItem(dialog, kList, row)));
}

// An item owns both its record and its decoded settings. Null is accepted, so CloseEditDialog can
// pass on whatever ItemAt returns for a row.
void FreeItem(PresetDialogItem* item) {
  if (!item) return;
  FreePresetRecord(item->pRecord);
  FreeDecodedPreset(item->pDecoded);
  delete item;
}

PresetDialogItem* NewItem(const void* ctx, const PresetRecord* record, bool wasSelected) {
  auto* item = new (std::nothrow) PresetDialogItem{};
  if (!item) return nullptr;
  // The item works on its own copy of the record. Edits therefore do not reach the sheet's list
  // until EditDialogOk rebuilds it, and Cancel can just drop the items.
  item->pRecord = CopyPresetRecord(record);
  if (!item->pRecord) {
    delete item;
    return nullptr;
  }
  item->bWasSelected = wasSelected ? 1 : 0;
  // Each item has its own settings, starting from the sheet's current ones, and the preset is read
  // into them. Decoding may give null: the item is still usable then, and ShowItemPreview falls
  // back to the saved settings.
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) std::memcpy(&item->Settings, s, sizeof item->Settings);
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  // Decoded for display with every category, whatever the preset restores.
  item->pDecoded = ReadPresetSettings(printer == INVALID_HANDLE_VALUE ? nullptr : printer, item->pRecord,
                                      &item->Settings, SheetFixList(ctx));
  return item;
}

// Built-in and default presets cannot be changed by anyone; a shared one needs administer access.
// A null item is not editable, so callers can pass the result of ItemAt directly.
bool IsEditable(const void* ctx, const PresetDialogItem* item) {
  return item && !item->pRecord->Header.wBuiltIn && !item->pRecord->dwDefault &&
         (item->pRecord->dwStoreKind == kPresetStoreUser || HasAdminAccess(ctx));
}

void UpdateCountText(HWND dialog, const void* ctx) {
  const PresetCounts n = CountDialogPresets(dialog);
  // With administer access both stores count against the common limit. Without it the shared
  // presets are left out, as the user can add to his own store alone.
  const INT32 room = HasAdminAccess(ctx) ? kPresetRoomAll - n.nShared - n.nUser : kPresetRoomUser - n.nUser;
  const WCHAR* format = GetDispString("Dlg_EditEasySet", "EditEasy_Num");
  const std::u16string text =
      plat::CheckedFormatW(format && format[0] ? format : u"You can add %d more.", {plat::FormatArg(static_cast<int>(room))});
  SetDlgItemTextW(dialog, kCount, text.c_str());
}

void UpdateEditButtons(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  const PresetDialogItem* item = ItemAt(dialog, st.current);
  const bool editable = IsEditable(ctx, item);
  const bool admin = HasAdminAccess(ctx);
  const PresetCounts n = CountDialogPresets(dialog);
  // Taken from the name box and not from the record, so that the buttons follow the text while it
  // is typed.
  const bool named = !ItemText(dialog, kName, 31).empty();
  for (int id : {kNameLabel, kName, kCommentLabel, kComment, kIconCheck, kDelete, kOption}) Enable(dialog, id, editable);
  Enable(dialog, kIconCombo, editable && IsChecked(dialog, kIconCheck) && GetPresetIconCount() > 0);
  bool sharing = false;
  // Toggling the box moves the preset to the other store, so the room is tested there: a user
  // preset needs a free shared place and a shared one a free user place.
  if (item && !item->pRecord->Header.wBuiltIn && !item->pRecord->dwDefault && admin)
    sharing = item->pRecord->dwStoreKind == kPresetStoreUser ? n.nShared < kPresetRoomShared : n.nUser < kPresetRoomUser;
  Enable(dialog, kSharing, sharing);
  const INT32 rows = RowCount(dialog);
  // An empty name keeps the user on the item until it has one.
  const bool leave = !item || named || !editable;
  // With three rows, row 0 cannot go up and row 2 cannot go down.
  Enable(dialog, kUp, item && st.current > 0 && leave);
  Enable(dialog, kDown, item && st.current + 1 < rows && leave);
  Enable(dialog, kList, leave);
  Enable(dialog, IDOK, leave);
  // An imported preset goes to the user store, so room is needed there. Import and export both
  // commit the current item first, which an empty name would prevent.
  Enable(dialog, kImport, named && n.nUser < kPresetRoomUser);
  Enable(dialog, kExport, named && item && editable);
}

// The preview shows the current item's settings; the settings list shows
// them by the chosen tab.
void ShowItemPreview(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  const PresetDialogItem* item = ItemAt(dialog, st.current);
  // The preview is drawn from the sheet's own settings, so the item's settings are copied over
  // them. The original values wait in the saved settings, which are also used when there is no
  // decoded item, and CloseEditDialog puts them back.
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* saved = GetSheetSavedDocSettings(ctx);
  if (s && item && item->pDecoded)
    std::memcpy(s, &item->Settings, sizeof *s);
  else if (s && saved)
    std::memcpy(s, saved, sizeof *s);
  if (HWND preview = GetDlgItem(dialog, kPreview)) InvalidateRect(preview, nullptr, FALSE);
}

// The settings list shows the current item by the selected tab.
void ShowItemSettings(HWND dialog, const void* ctx) {
  const PresetDialogItem* item = ItemAt(dialog, EditStates()[dialog].current);
  HWND list = GetDlgItem(dialog, kSettingsList);
  if (!list) return;
  // Without an item the list is given null, so it is still refreshed when the last preset has
  // gone.
  ListShowSettings(SelectedShowSettingTab(GetDlgItem(dialog, kTabs)), ctx, list, item ? item->pDecoded : nullptr);
}

void ShowItemFields(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  const PresetDialogItem* item = ItemAt(dialog, st.current);
  // Both buffers are zeroed and one unit longer than what is copied, 31 of 32 and 255 of 256, so
  // the texts are terminated even when the header's field is full.
  WCHAR name[32] = {}, comment[256] = {};
  if (item) {
    std::memcpy(name, item->pRecord->Header.szName, 31 * sizeof(WCHAR));
    std::memcpy(comment, item->pRecord->Header.szComment, 255 * sizeof(WCHAR));
  }
  // Changing a single-line edit box from code also sends EN_CHANGE, which reaches FieldChanged.
  // The current row must therefore already be the one shown here; the handler then writes the same
  // name back to the same item.
  SetDlgItemTextW(dialog, kName, name);
  SetDlgItemTextW(dialog, kComment, comment);
  Check(dialog, kIconCheck, item && item->pRecord->Header.wIconShown);
  // Without an item the position is -1, which clears the combo's selection.
  SendDlgItemMessageW(dialog, kIconCombo, CB_SETCURSEL,
                      WPARAM(item ? PresetIconComboPosition(item->pRecord->Header.wIconNumber) : -1), 0);
  Check(dialog, kSharing, item && item->pRecord->dwStoreKind == kPresetStoreShared);
  // Follows the filling of the fields, because the button states are worked out from the name box
  // and the icon check.
  UpdateEditButtons(dialog, ctx);
  UpdateCountText(dialog, ctx);
  ShowItemPreview(dialog, ctx);
  DispHint(dialog, ctx, kEditTemplate, FALSE);
  ShowItemSettings(dialog, ctx);
}

// Takes the fields into the current item; false (after a message for a
// duplicate name) when the item cannot be left as it is.
bool CommitItem(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  PresetDialogItem* item = ItemAt(dialog, st.current);
  // With no current item, or one the user may not change, there is nothing to take over and
  // leaving is allowed.
  if (!item) return true;
  if (!IsEditable(ctx, item)) return true;
  const std::u16string name = ItemText(dialog, kName, 31);
  // No message for an empty name: the caller's RefuseLeaving puts the focus in the name box.
  if (name.empty()) return false;
  const INT32 rows = RowCount(dialog);
  for (INT32 i = 0; i < rows; ++i) {
    const PresetDialogItem* other = ItemAt(dialog, i);
    // The item itself is skipped, as are presets of the other store. The comparison uses the
    // present store kind, so toggling the sharing box changes which names this item can clash
    // with.
    if (i == st.current || !other || other->pRecord->dwStoreKind != item->pRecord->dwStoreKind) continue;
    WCHAR otherName[32] = {};
    std::memcpy(otherName, other->pRecord->Header.szName, 31 * sizeof(WCHAR));
    if (name == otherName) {
      ShowModelMessageBoxText(dialog, kMsgCaptionSave, kMsgSameName, kMsgSameNameEdit, MB_OK | MB_ICONWARNING,
                              name.c_str(), nullptr);
      return false;
    }
  }
  PresetHeader& h = item->pRecord->Header;
  // The new text is copied without a terminator, so the field is cleared first. Otherwise "Draft"
  // written over "Drawing" would read "Draftng".
  std::memset(h.szName, 0, sizeof h.szName);
  std::memcpy(h.szName, name.data(), name.size() * sizeof(WCHAR));
  const std::u16string comment = ItemText(dialog, kComment, kCommentChars);
  std::memset(h.szComment, 0, sizeof h.szComment);
  std::memcpy(h.szComment, comment.data(), comment.size() * sizeof(WCHAR));
  h.wIconShown = IsChecked(dialog, kIconCheck) ? 1 : 0;
  const INT32 icon = SelectedPresetIcon(GetDlgItem(dialog, kIconCombo));
  // Without a choice in the combo the record keeps its earlier icon number.
  if (icon >= 0) h.wIconNumber = static_cast<WORD>(icon);
  // The rewrite may return another record, which takes the place of the item's pointer; on null
  // the item keeps the one it has. The reference h points into the record from before the call and
  // must not be used after it.
  if (PresetRecord* rewritten = RewritePresetIdentity(item->pRecord)) item->pRecord = rewritten;
  return true;
}

// CommitItem refuses only because of an empty or duplicate name, so the name box is where the user
// has to go.
void RefuseLeaving(HWND dialog) {
  SetFocus(GetDlgItem(dialog, kName));
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
}

void MakeCurrent(HWND dialog, const void* ctx, INT32 row) {
  // Set before the fields are filled, since filling the name box triggers FieldChanged on the
  // current row. With the old row still set, the new name would be written into the old item. A
  // row of -1 clears the list box selection and empties the fields.
  EditStates()[dialog].current = row;
  SendMessageW(ListOf(dialog), LB_SETCURSEL, WPARAM(row), 0);
  ShowItemFields(dialog, ctx);
  DoConstraints(0, dialog, nullptr, 0, -1);
}

void SwitchItem(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  const LRESULT wanted = SendMessageW(ListOf(dialog), LB_GETCURSEL, 0, 0);
  // The same change can arrive twice, as LBN_SELCHANGE and as the message posted while drawing.
  // The second one finds the row already current and ends here.
  if (wanted < 0 || wanted == st.current) return;
  // The list box already highlights the new row, while the fields and the current row still belong
  // to the old one. A refusal moves the highlight back to it.
  if (!CommitItem(dialog, ctx)) {
    SendMessageW(ListOf(dialog), LB_SETCURSEL, WPARAM(st.current), 0);
    return RefuseLeaving(dialog);
  }
  MakeCurrent(dialog, ctx, static_cast<INT32>(wanted));
}

void MoveItem(HWND dialog, const void* ctx, int step) {
  EditState& st = EditStates()[dialog];
  const INT32 to = st.current + step;
  if (st.current < 0 || to < 0 || to >= RowCount(dialog)) return;
  // Committed first, because MakeCurrent refills the fields from the record and a comment not yet
  // taken over would be lost.
  if (!CommitItem(dialog, ctx)) return RefuseLeaving(dialog);
  HWND list = ListOf(dialog);
  // The row carries the item pointer as its data, so the same item is moved and nothing is copied
  // or freed. Moving B down in A B C D: deleting row 1 leaves A C D, and inserting at 2 gives A C
  // B D. The target index thus fits both directions without a correction.
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(st.current), 0);
  SendMessageW(list, LB_DELETESTRING, WPARAM(st.current), 0);
  SendMessageW(list, LB_INSERTSTRING, WPARAM(to), data);
  MakeCurrent(dialog, ctx, to);
}

void DeleteItem(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  PresetDialogItem* item = ItemAt(dialog, st.current);
  if (!IsEditable(ctx, item)) return;
  // A terminated copy for the question, as the header's field may use all 31 characters.
  WCHAR name[32] = {};
  std::memcpy(name, item->pRecord->Header.szName, 31 * sizeof(WCHAR));
  if (ShowModelMessageBoxText(dialog, kMsgCaptionDelete, kMsgDelete, kMsgDeleteExtra, MB_YESNO | MB_ICONQUESTION, name,
                              nullptr) != IDYES)
    return;
  const INT32 row = st.current;
  // The row goes before the item is freed, so that the list box holds no pointer to freed memory
  // if it is redrawn.
  SendMessageW(ListOf(dialog), LB_DELETESTRING, WPARAM(row), 0);
  FreeItem(item);
  // Must come before the name box is cleared. The EN_CHANGE that follows would otherwise blank the
  // name of the item that has moved up into this row.
  st.current = -1;
  SetDlgItemTextW(dialog, kName, u"");
  SetDlgItemTextW(dialog, kComment, u"");
  DoConstraints(0, dialog, nullptr, 0, -1);
  const INT32 rows = RowCount(dialog);
  // The next item takes the same row number. Deleting row 1 of four selects row 1 again, while
  // deleting row 3 leaves three rows and selects row 2.
  if (rows > 0) return MakeCurrent(dialog, ctx, std::min(row, rows - 1));
  UpdateEditButtons(dialog, ctx);
  UpdateCountText(dialog, ctx);
  // With no item left, the editing controls are disabled, so the focus is moved to a button that
  // still works.
  SetFocus(GetDlgItem(dialog, IDOK));
}

void ShowSettingsArea(HWND dialog, bool expanded) {
  EditStates()[dialog].expanded = expanded;
  ShowWindow(GetDlgItem(dialog, kTabs), expanded ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, kSettingsList), expanded ? SW_SHOW : SW_HIDE);
  // The button names what the next click will do, and the built-in English text stands in when the
  // table has none.
  const WCHAR* text = GetDispString("Dlg_EditEasySet", expanded ? "EditEasy_HideSetting" : "EditEasy_ShowSetting");
  SetDlgItemTextW(dialog, kShowSettings, text && text[0] ? text : expanded ? u"Hide Settings <<" : u"Show Settings >>");
  // Collapsed, the dialog ends 12 pixels below the toggle; expanded, below
  // the settings list, the buttons moving along.
  RECT toggle{}, area{}, window{};
  GetWindowRect(GetDlgItem(dialog, kShowSettings), &toggle);
  GetWindowRect(GetDlgItem(dialog, kSettingsList), &area);
  GetWindowRect(dialog, &window);
  RECT client{};
  GetClientRect(dialog, &client);
  // GetWindowRect gives screen coordinates, but MoveWindow on a child control wants client ones.
  // The screen position of the client origin is subtracted to convert them.
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  // Height of caption and borders together, needed because the dialog itself is sized by its whole
  // window and not by its client area.
  const int frame = (window.bottom - window.top) - (client.bottom - client.top);
  const int bottom = expanded ? area.bottom + 8 : toggle.bottom + 12;
  int buttonsTop = bottom;
  // The buttons keep their horizontal place and size and get a common top edge. The last id, 9, is
  // IDHELP; a button the template lacks is skipped.
  for (int id : {IDOK, IDCANCEL, 9}) {
    HWND b = GetDlgItem(dialog, id);
    if (!b) continue;
    RECT r{};
    GetWindowRect(b, &r);
    const int h = r.bottom - r.top;
    buttonsTop = bottom;
    MoveWindow(b, r.left - origin.x, bottom - origin.y, r.right - r.left, h, TRUE);
  }
  // Read after the move, so that the dialog's height follows from the button's new place.
  RECT ok{};
  if (HWND b = GetDlgItem(dialog, IDOK)) GetWindowRect(b, &ok);
  // Example for the collapsed state: the toggle ends at 300, the buttons start at 312 and, 24
  // high, end at 336, so the content ends at 344. With the client origin at 130 and a frame of 30
  // the window becomes 344 - 130 + 30 = 244 high.
  const int end = std::max(buttonsTop, static_cast<int>(ok.bottom)) + 8;
  MoveWindow(dialog, window.left, window.top, window.right - window.left, end - origin.y + frame, TRUE);
}

bool InitEditDialog(HWND dialog, const void* ctx) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  EditState& st = EditStates()[dialog];
  const OEMDEV* s = GetSheetDocSettings(ctx);
  // Has to come before the first MakeCurrent, which puts a preset's settings into the sheet for
  // the preview. CloseEditDialog copies these saved values back.
  if (OEMDEV* saved = GetSheetSavedDocSettings(ctx); saved && s) std::memcpy(saved, s, sizeof *saved);
  PutTexts(dialog, "Dlg_EditEasySet");
  ShowSettingsArea(dialog, false);
  if (HWND tabs = GetDlgItem(dialog, kTabs)) InitShowSettingTabs(tabs);
  if (HWND list = GetDlgItem(dialog, kSettingsList)) InitShowSettingColumns(list);
  CreateToolWindows(dialog);
  CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameChars, 0);
  SendDlgItemMessageW(dialog, kComment, EM_LIMITTEXT, kCommentChars, 0);
  PresetList* list = SheetPresetList(ctx);
  // Bounds the walk to 1000 records, so a chain that loops back on itself cannot keep the dialog
  // from opening.
  int guard = 0;
  for (const PresetRecord* r = list ? list->pHead : nullptr; r && guard < 1000; r = r->pNext, ++guard) {
    PresetDialogItem* item = NewItem(ctx, r, r == list->pSelected);
    // Rows added so far are not freed here. The caller ends the dialog, and CloseEditDialog frees
    // them on WM_DESTROY.
    if (!item) return false;
    // The list box keeps the item pointer as the row's data; ItemAt gets it back and the dialog
    // remains its owner.
    const LRESULT row = SendMessageW(ListOf(dialog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    if (row < 0) {
      FreeItem(item);
      return false;
    }
    if (item->bWasSelected) st.wasSelectedRow = static_cast<int>(row);
  }
  // The icons and the setting texts must be in place before MakeCurrent, which selects an icon and
  // fills the settings list for the first item.
  FillPresetIconCombo(GetDlgItem(dialog, kIconCombo));
  LoadShowSettingTexts();
  // With rows but no selected preset, max(-1, 0) picks row 0. An empty list gets -1, which shows
  // empty fields.
  MakeCurrent(dialog, ctx, RowCount(dialog) ? std::max(st.wasSelectedRow, 0) : -1);
  SetFocus(GetDlgItem(dialog, kFirstFocus));
  return true;
}

// The sheet's list becomes copies of the rows, in their order; the row that
// held the selected preset stays selected.
void EditDialogOk(HWND dialog, const void* ctx) {
  if (!CommitItem(dialog, ctx)) return RefuseLeaving(dialog);
  PresetList* list = SheetPresetList(ctx);
  if (!list) return;
  // The old records can go at once, since each row holds its own copy made by NewItem.
  FreePresetList(list);
  const INT32 rows = RowCount(dialog);
  for (INT32 i = 0; i < rows; ++i) {
    const PresetDialogItem* item = ItemAt(dialog, i);
    if (!item) continue;
    // A second copy, because the list takes ownership of what is appended while the rows' records
    // are freed when the dialog is destroyed.
    PresetRecord* copy = CopyPresetRecord(item->pRecord);
    if (!copy) continue;
    if (!AppendPresetRecord(list, copy, item->pRecord->dwStoreKind)) {
      FreePresetRecord(copy);
      continue;
    }
    // Follows the item and not its row number, so the selection survives moves. If that item was
    // deleted, no row sets the pointer.
    if (item->bWasSelected) list->pSelected = copy;
  }
  // Both stores are written, because an edit may have changed either of them or moved a preset
  // from one to the other.
  if (!StorePresets(ctx, list, true, true))
    ShowModelMessageBox(dialog, kMsgWarning, kMsgNotSaved, 0, MB_OK | MB_ICONWARNING, 0, 0);
  EndDialog(dialog, IDOK);
}

void CloseEditDialog(HWND dialog, const void* ctx) {
  // The sheet's settings are the ones it had when the dialog opened.
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Runs after OK as well as Cancel, since the preview has overwritten the sheet's settings in
  // both cases.
  if (const OEMDEV* saved = GetSheetSavedDocSettings(ctx); saved && s) std::memcpy(s, saved, sizeof *s);
  const INT32 rows = RowCount(dialog);
  // The list box still exists here: a parent gets WM_DESTROY before its children are destroyed.
  // The rows are emptied afterwards so that no freed pointer stays in them.
  for (INT32 i = 0; i < rows; ++i) FreeItem(ItemAt(dialog, i));
  SendMessageW(ListOf(dialog), LB_RESETCONTENT, 0, 0);
  // Comes last, because looking up the state after this would create a new entry for a closed
  // window.
  EditStates().erase(dialog);
}

// A change of a field that applies to the current item at once.
void FieldChanged(HWND dialog, const void* ctx, int id) {
  EditState& st = EditStates()[dialog];
  PresetDialogItem* item = ItemAt(dialog, st.current);
  if (!item || !IsEditable(ctx, item)) return;
  PresetHeader& h = item->pRecord->Header;
  switch (id) {
    // The name goes into the record with each keystroke so that the list row shows it while
    // typing. Empty and duplicate names are let through here and are caught by CommitItem when the
    // item is left.
    case kName: {
      const std::u16string name = ItemText(dialog, kName, 31);
      std::memset(h.szName, 0, sizeof h.szName);
      std::memcpy(h.szName, name.data(), name.size() * sizeof(WCHAR));
      InvalidateRect(ListOf(dialog), nullptr, FALSE);
      break;
    }
    case kIconCheck:
      h.wIconShown = IsChecked(dialog, kIconCheck) ? 1 : 0;
      break;
    case kIconCombo:
      if (const INT32 icon = SelectedPresetIcon(GetDlgItem(dialog, kIconCombo)); icon >= 0)
        h.wIconNumber = static_cast<WORD>(icon);
      break;
    case kSharing:
      // The store kind changes in the item's copy alone; the preset reaches the other store when
      // OK writes both. The count text follows, as the free places depend on the kind.
      item->pRecord->dwStoreKind = IsChecked(dialog, kSharing) ? kPresetStoreShared : kPresetStoreUser;
      DoConstraints(0, dialog, nullptr, 0, -1);
      UpdateCountText(dialog, ctx);
      break;
    default:
      break;
  }
  InvalidateRect(ListOf(dialog), nullptr, FALSE);
  UpdateEditButtons(dialog, ctx);
}

// A message of the model's table with the edit dialog's title.
void WarnWithTitle(HWND dialog, INT32 message) {
  WCHAR title[128] = {}, text[600] = {};
  GetWindowTextW(dialog, title, 128);
  GetModelMessageText(message, text, 600);
  // A message the model's table does not have gives no box.
  if (text[0]) MessageBoxW(dialog, text, title, MB_OK | MB_ICONWARNING);
}

void ImportPreset(HWND dialog, const void* ctx) {
  if (!CommitItem(dialog, ctx)) return RefuseLeaving(dialog);
  PresetFileRequest request{};
  request.bImport = TRUE;
  request.hOwner = dialog;
  request.page = ctx;
  if (!RunPresetFileDialog(&request)) return;
  PresetRecord* r = ReadPresetFile(request.szPath, request.szName, request.szComment);
  // The imported preset belongs to the user whatever kind the file's record had, which matches the
  // room test on the import button.
  if (r) r->dwStoreKind = kPresetStoreUser;
  PresetDialogItem* item = r ? NewItem(ctx, r, false) : nullptr;
  // NewItem has made its own copy, so the record read from the file is freed whether or not that
  // worked.
  FreePresetRecord(r);
  if (!item) return WarnWithTitle(dialog, kMsgImportFailed);
  const LRESULT row = SendMessageW(ListOf(dialog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  if (row < 0) {
    FreeItem(item);
    return WarnWithTitle(dialog, kMsgImportFailed);
  }
  MakeCurrent(dialog, ctx, static_cast<INT32>(row));
}

void ExportPreset(HWND dialog, const void* ctx) {
  // Brings the fields into the record first, so the file gets what the dialog shows, including a
  // comment that is not taken over while typing.
  if (!CommitItem(dialog, ctx)) return RefuseLeaving(dialog);
  const PresetDialogItem* item = ItemAt(dialog, EditStates()[dialog].current);
  if (!item) return;
  PresetFileRequest request{};
  request.bImport = FALSE;
  request.hOwner = dialog;
  request.page = ctx;
  std::memcpy(request.szName, item->pRecord->Header.szName, 31 * sizeof(WCHAR));
  std::memcpy(request.szComment, item->pRecord->Header.szComment, 255 * sizeof(WCHAR));
  // Until the file is written or the user gives up.
  while (RunPresetFileDialog(&request)) {
    // After a failed write the dialog opens again with the same request, so the name and comment
    // need not be entered anew.
    if (SavePresetRecordFile(item->pRecord, request.szPath)) return;
    WarnWithTitle(dialog, kMsgExportFailed);
  }
}

void OpenOptions(HWND dialog, const void* ctx) {
  EditState& st = EditStates()[dialog];
  PresetDialogItem* item = ItemAt(dialog, st.current);
  if (!IsEditable(ctx, item)) return;
  // The request points at the flags inside the item's own record, and the option dialog writes
  // there directly on OK. It can live on the stack because MyDialogBox returns after the dialog
  // has closed, which is also when its result is compared.
  PresetOptionRequest request{ctx, item->pRecord->Header.Category};
  if (MyDialogBox(g_hDlgResInst, dialog, kOptionTemplate, EasySetOptionDlgProc, reinterpret_cast<LPARAM>(&request)) ==
      IDOK)
    ShowItemPreview(dialog, ctx);
}

BOOL DrawDialogItem(HWND dialog, const void* ctx, const DRAWITEMSTRUCT* item) {
  if (!item) return FALSE;
  switch (item->CtlID) {
    case kIconCombo:
      DrawPresetIconItem(item);
      return TRUE;
    case kList: {
      // An item number of -1 means the list is empty and just its focus is being drawn, so the
      // item data holds no preset.
      const auto* row = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const PresetDialogItem*>(item->itemData);
      DrawPresetItem(item, row ? row->pRecord : nullptr);
      // Another row drawn as selected than the current one: switch to it.
      if (item->itemID != UINT(-1) && (item->itemState & ODS_SELECTED) &&
          INT32(item->itemID) != EditStates()[dialog].current)
        PostMessageW(dialog, kPresetSwitchMessage, 0, 0);
      return TRUE;
    }
    case kPreview:
      // Draws from the sheet's settings, which ShowItemPreview has filled with those of the
      // current item.
      DrawPaperView(item->hDC, &item->rcItem, ctx, FALSE);
      return TRUE;
    default:
      break;
  }
  if (FindStopIconRow(StopIconTable, static_cast<INT32>(item->CtlID))) {
    ReqDrawStopInfoIcon(dialog, static_cast<INT32>(item->CtlID), item, StopIconTable);
    return TRUE;
  }
  if (item->CtlID == 1015) {
    DrawHintIcon(dialog, item);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK SaveEasySetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const INT32 templateId = GetDlgItem(dialog, kRestoreFirst) ? kSaveRestoreTemplate : kSaveTemplate;
  INT_PTR result = 0;
  if (OfferToHooks(templateId, dialog, message, wParam, lParam, &result)) return result;
  // Just WM_INITDIALOG carries the context in lParam; for other messages lParam means something
  // else.
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(dialog);
  switch (message) {
    case WM_INITDIALOG:
      InitSaveDialog(dialog, ctx);
      return TRUE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (code == EN_CHANGE && (id == kName || id == kComment)) {
        CheckTextBoxChange(dialog, ctx, id, id == kName ? kNameChars : kCommentChars);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
      if (id == IDOK) {
        SaveDialogOk(dialog, ctx);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == kIconCheck) {
        // The combo follows its check box, so an icon can be chosen just while it is to be shown.
        Enable(dialog, kIconCombo, IsChecked(dialog, kIconCheck));
        return TRUE;
      }
      return RestoreItemCommand(dialog, ctx, id);
    }
    case WM_MEASUREITEM:
      // For fixed-height owner-drawn controls this message comes before WM_INITDIALOG, when no
      // context is stored yet, so the answer must not depend on one.
      if (auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam); m && m->CtlID == UINT(kIconCombo)) {
        m->itemHeight = 18;
        return TRUE;
      }
      return FALSE;
    case WM_DRAWITEM:
      return DrawDialogItem(dialog, ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK EditEasySetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (OfferToHooks(kEditTemplate, dialog, message, wParam, lParam, &result)) return result;
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(dialog);
  switch (message) {
    case WM_INITDIALOG:
      // Ending the dialog here still leads to WM_DESTROY, where the rows already added are freed.
      if (!InitEditDialog(dialog, ctx)) EndDialog(dialog, IDCANCEL);
      // FALSE tells the dialog manager that the focus has been set by InitEditDialog; TRUE would
      // let it choose the first control itself.
      return FALSE;
    case WM_DESTROY:
      CloseEditDialog(dialog, ctx);
      FreeShowSettingTexts();
      return FALSE;
    case WM_NOTIFY:
      if (const auto* h = reinterpret_cast<const NMHDR*>(lParam); h && h->idFrom == UINT_PTR(kTabs) && h->code == TCN_SELCHANGE) {
        ShowItemSettings(dialog, ctx);
        return TRUE;
      }
      return FALSE;
    case kPresetSwitchMessage:
      SwitchItem(dialog, ctx);
      return TRUE;
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kList && code == LBN_SELCHANGE) {
        SwitchItem(dialog, ctx);
        return TRUE;
      }
      if (id == kName && code == EN_CHANGE) {
        CheckTextBoxChange(dialog, ctx, id, kNameChars);
        FieldChanged(dialog, ctx, kName);
        return TRUE;
      }
      if (id == kComment && code == EN_CHANGE) {
        CheckTextBoxChange(dialog, ctx, id, kCommentChars);
        // The comment is checked for length here but not stored; CommitItem takes it when the item
        // is left, exported or confirmed.
        return TRUE;
      }
      if (id == kIconCombo && code == CBN_SELENDOK) {
        FieldChanged(dialog, ctx, kIconCombo);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
      switch (id) {
        case IDOK: EditDialogOk(dialog, ctx); return TRUE;
        case IDCANCEL:
          // Without a current item, notifications that arrive while the dialog closes find nothing
          // to change.
          EditStates()[dialog].current = -1;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kIconCheck:
        case kSharing: FieldChanged(dialog, ctx, id); return TRUE;
        case kUp: MoveItem(dialog, ctx, -1); return TRUE;
        case kDown: MoveItem(dialog, ctx, 1); return TRUE;
        case kDelete: DeleteItem(dialog, ctx); return TRUE;
        case kOption: OpenOptions(dialog, ctx); return TRUE;
        case kImport: ImportPreset(dialog, ctx); return TRUE;
        case kExport: ExportPreset(dialog, ctx); return TRUE;
        case kShowSettings: ShowSettingsArea(dialog, !EditStates()[dialog].expanded); return TRUE;
        default: return FALSE;
      }
    }
    case WM_MEASUREITEM:
      if (auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
          m && (m->CtlID == UINT(kIconCombo) || m->CtlID == UINT(kList))) {
        m->itemHeight = 18;
        return TRUE;
      }
      return FALSE;
    case WM_DRAWITEM:
      return DrawDialogItem(dialog, ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK EasySetOptionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (OfferToHooks(kOptionTemplate, dialog, message, wParam, lParam, &result)) return result;
  if (message == WM_INITDIALOG) {
    const auto* request = reinterpret_cast<const PresetOptionRequest*>(lParam);
    // This dialog gets a request and not a sheet context, so the window keeps the request's
    // address and the context is taken from it for each message.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    PutTexts(dialog, "Dlg_EasySetOpt");
    SetRestoreItems(dialog, request ? request->page : nullptr, request ? request->flags : nullptr);
    return TRUE;
  }
  // Null for messages that come before WM_INITDIALOG has stored it, hence the tests on request
  // below.
  const auto* request = reinterpret_cast<const PresetOptionRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
  const void* ctx = request ? request->page : nullptr;
  switch (message) {
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (id == IDOK) {
        // The caller's flags are written at this one place, so Cancel leaves the preset's restore
        // items as they were. OpenOptions refreshes the preview when it gets IDOK.
        if (request && request->flags) ReadRestoreItems(dialog, ctx, request->flags);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id == 9) {
        ShowDriverHelp(dialog, HELP_CONTEXT, kHelpOption);
        return TRUE;
      }
      return RestoreItemCommand(dialog, ctx, id);
    }
    default:
      return FALSE;
  }
}
