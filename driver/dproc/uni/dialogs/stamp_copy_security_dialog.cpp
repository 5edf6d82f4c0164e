// The copy-security dialog (template 215) of models whose copy protection
// the device draws with a copy-guard kind: the kind (copy guard, password
// copy, copy protect, repeatable stamp), the password of the password-copy
// kind, and two pages in a tab control: what is printed (213: the stamp
// string, date/time, serial number, distribution number, job number) and
// how it is drawn (214: angle, size, colour, placement, back pattern,
// effect). The pages write the settings as the user changes them; Cancel
// puts back the whole record, the password included.
//
// The password is kept in the settings only enciphered with the printer's
// key; the dialog holds it in clear only in its masked edit and in work
// buffers it wipes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "constraints/device_service_caps.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_dialog_parts.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/stamp_lists.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/option_texts.h"
#include "model/text_box_limits.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "password_cipher.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"

namespace {

using namespace dialog_parts;

// The outer dialog and its two child pages. Both pages run through PageProc, which tells them
// apart by these numbers.
constexpr INT32 kDialogTemplate = 215, kMainTemplate = 213, kDetailTemplate = 214;
// The dialog.
constexpr int kGuardLabel = 3172, kGuard = 3175, kGuardStop = 3176, kPasswordStop = 3179, kPasswordLabel = 3173,
              kPassword = 3174, kPasswordRange = 3171, kTab = 3177, kPageArea = 3178, kHelp = 9, kDefault = 1032;
// The main page.
constexpr int kStampOn = 3180, kString = 3181, kDateOn = 3182, kDateLabel = 3183, kDateSample = 3184,
              kDateButton = 3185, kSerialOn = 3186, kDistributionStop = 3187, kDistributionOn = 3188,
              kStartLabel = 3189, kStartSample = 3190, kStartButton = 3191, kJobOn = 3192, kRefresh = 3193;
// The boxes of which at least one must be checked when the main page is left. A new item also
// needs a case in PrintItemField, whose default is the job number.
constexpr int kPrintItems[] = {kStampOn, kDateOn, kSerialOn, kDistributionOn, kJobOn};
// The detail page.
constexpr int kAngle = 3195, kSize = 3197, kColourLabel = 3199, kColour = 3200, kColourButton = 3201,
              kPlacement = 3204, kPatternLabel = 3206, kPattern = 3207, kEffectLabel = 3209, kEffect = 3210;
// Owner-drawn stop icons of the detail page; DrawPageItem searches this list before it looks at
// the combos.
constexpr int kDetailStops[] = {3198, 3202, 3205, 3208, 3261};

// The three locked lists end with 0. They are applied after the enabling that follows from the
// settings, so a lock is not undone by it.
constexpr int kLocked[] = {kGuardLabel, kGuard, kPasswordLabel, kPassword, kPasswordRange, 0};
constexpr int kMainLocked[] = {kStampOn, kString, kDateOn, kDateLabel, kDateSample, kSerialOn, kDistributionOn,
                               kStartLabel, kStartSample, kJobOn, kRefresh, kDefault, 0};
constexpr int kDetailLocked[] = {3194, kAngle, 3196, kSize, kColourLabel, kColour, 3203, kPlacement, kPatternLabel,
                                 kPattern, kEffectLabel, kEffect, kDefault, 0};
constexpr int kHelpIds[] = {kDialogTemplate, 4701, kGuardStop, 4701, kGuardLabel, 4701, kGuard, 4701,
                            kPasswordStop, 4701, kPasswordLabel, 4701, kPassword, 4701, kPasswordRange, 4701,
                            IDOK, 4701, IDCANCEL, 4701, kHelp, 4701, 0, 0};
constexpr int kMainHelpIds[] = {kMainTemplate, 4702, kStampOn, 4702, kString, 4702, kDateOn, 4702, kDateButton, 4702,
                                kSerialOn, 4702, kDistributionOn, 4702, kStartButton, 4702, kJobOn, 4702,
                                kRefresh, 4702, kDefault, 9510, 0, 0};
constexpr int kDetailHelpIds[] = {kDetailTemplate, 4703, kAngle, 4703, kSize, 4703, kColour, 4703, kColourButton, 4703,
                                  kPlacement, 4703, kPattern, 4703, kEffect, 4703, kDefault, 9510, 0, 0};

// The password-copy kind, and the repeatable stamp, which draws no back
// pattern or effect.
constexpr INT32 kPasswordCopy = 2, kRepeatableStamp = 4;
// The password's length without a limit record of the model.
constexpr int kDefaultPasswordChars = 8;

using stamp_dialogs::kFaxBuild;

using stamp_dialogs::Refused;
HWND Item(HWND window, int id) { return GetDlgItem(window, id); }

// State of one open dialog. The index in pages is also the tab index: 0 is the main page, 1 the
// detail page. An entry is null when the page's window could not be created, so users of it must
// test for that.
struct SecurityDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  HWND pages[2] = {};
};
// OnInit keeps a reference to its entry while the pages are created; std::map does not move
// entries, and the pages register in a map of their own.
std::map<HWND, SecurityDialog>& Dialogs() {
  static std::map<HWND, SecurityDialog> dialogs;
  return dialogs;
}

// State of one page window. Both pages reach the same settings record through ctx, so a change on
// one is seen by the other when it is next entered.
struct SecurityPage {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  // The print item the user cleared last (-1: none), checked again when
  // the page is left with no print item.
  int lastCleared = -1;
};
std::map<HWND, SecurityPage>& Pages() {
  static std::map<HWND, SecurityPage> pages;
  return pages;
}

bool IsMono(const void* ctx) { return IsMonoDriver(GetSheetPrinterHandle(ctx), nullptr) != 0; }

// The row behind the list's selection. Callers test for null before they read nValue, and then
// leave the settings alone.
const FeatureOptionHead* Selected(HWND window, int list) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(Item(window, list)));
}

// True when a row carries the value. Rows without data are passed over, and a count of CB_ERR (-1)
// ends the loop before it starts, which gives false.
bool ListHasValue(HWND combo, INT32 value) {
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0);
    if (data && data != CB_ERR && reinterpret_cast<const FeatureOptionHead*>(data)->nValue == value) return true;
  }
  return false;
}

// The settings' password fields (enciphered bytes and their length).
BYTE* PasswordField(OEMDEV* s) { return reinterpret_cast<BYTE*>(s) + credential_offsets::kPassCopyPass; }
// Copied with memcpy because the length is reached by a byte offset into the record, which need
// not be aligned for an INT16.
INT16 PasswordLength(const OEMDEV* s) {
  INT16 n = 0;
  std::memcpy(&n, reinterpret_cast<const BYTE*>(s) + credential_offsets::kPassCopyPassLength, 2);
  return n;
}
void SetPasswordLength(OEMDEV* s, INT16 n) {
  std::memcpy(reinterpret_cast<BYTE*>(s) + credential_offsets::kPassCopyPassLength, &n, 2);
}

// The password edit's length limit: the model's limit record, never more
// than the enciphered field holds.
int PasswordLimit(HWND dialog) {
  // A limit of 0 becomes 1 and one above kCopyPasswordMaxChars becomes that maximum. OnOk relies
  // on this upper bound for its buffer.
  const LRESULT limit = SendDlgItemMessageW(dialog, kPassword, EM_GETLIMITTEXT, 0, 0);
  return int(std::clamp<LRESULT>(limit, 1, stamp_lists::kCopyPasswordMaxChars));
}

// The password travels to the device in code page 1252: a character the
// code page cannot carry is refused as it is typed, never replaced by
// another. The caret stays where it was, less what went before it.
void DropUnsendableCharacters(HWND dialog) {
  // Room for twice the longest password and two units more, so that a text above the limit can
  // still be looked at.
  constexpr int kUnits = 2 * stamp_lists::kCopyPasswordMaxChars + 2;
  WCHAR text[kUnits] = {}, kept[kUnits] = {};
  GetDlgItemTextW(dialog, kPassword, text, kUnits);
  DWORD caret = 0;
  // Only the start of the selection is asked for; it serves as the caret.
  SendDlgItemMessageW(dialog, kPassword, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  int n = 0;
  // Only characters dropped before the caret move it. With the caret at 3 and the second character
  // dropped it goes to 2; a character dropped behind it leaves it at 3.
  DWORD newCaret = caret;
  for (int i = 0; i < kUnits && text[i]; ++i) {
    char byte[4] = {};
    BOOL replaced = FALSE;
    if (WideCharToMultiByte(1252, 0, &text[i], 1, byte, 4, nullptr, &replaced) == 1 && !replaced) kept[n++] = text[i];
    else if (DWORD(i) < caret) --newCaret;
  }
  // The edit is rewritten only when something was dropped. Setting the text raises EN_UPDATE
  // again; the scope makes OnCommand ignore that one, which would otherwise come back in here.
  if (std::u16string_view(kept) != std::u16string_view(text)) {
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, kPassword, kept);
    SendDlgItemMessageW(dialog, kPassword, EM_SETSEL, newCaret, newCaret);
  }
  cipher::Cleanse(text, sizeof text);
  cipher::Cleanse(kept, sizeof kept);
}

// --- The dialog ---

void RefreshDialog(HWND dialog, const SecurityDialog& d, const OEMDEV* s) {
  // The password controls follow the kind: usable for kind 2, not for the others. The stop icon
  // beside them does not depend on it.
  const bool password = s->nCSE_CopyProtectOp == kPasswordCopy;
  for (int id : {kPasswordLabel, kPassword, kPasswordRange}) EnableVisible(dialog, id, password);
  EnableVisible(dialog, kPasswordStop, true);
  dialog_frame::DisablePermissionList(dialog, d.ctx, kLocked);
}

int CurrentTab(HWND dialog) { return int(SendDlgItemMessageW(dialog, kTab, TCM_GETCURSEL, 0, 0)); }
// No selected tab gives -1, and the range test turns that into null.
HWND CurrentPage(HWND dialog, const SecurityDialog& d) {
  const int tab = CurrentTab(dialog);
  return tab >= 0 && tab < 2 ? d.pages[tab] : nullptr;
}
// The page's answer to leaving it: true when it refuses.
bool PageRefuses(HWND page) {
  if (!page) return false;
  // The result slot is cleared first, so that an answer left from an earlier message is not taken
  // for a refusal. The page answers both by its return value and in the slot; either counts.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  return SendMessageW(page, WM_PAGE_COMMIT, 0, 0) != 0 || GetWindowLongPtrW(page, DWLP_MSGRESULT) != 0;
}
// A page without a window is passed over, so callers need not test for it.
void ShowPage(HWND page, bool on) {
  if (!page) return;
  ShowWindow(page, on ? SW_SHOW : SW_HIDE);
  EnableWindow(page, on ? TRUE : FALSE);
}

// The tab's text: the display text of the row with the page's key.
std::u16string TabText(LPCSTR key) {
  // A key without text gives an empty label; the tab is made all the same.
  const WCHAR* text = GetDispString("Dlg_CopyProtect2Edit", key);
  return text ? std::u16string(text) : std::u16string();
}

void CreatePages(HWND dialog, SecurityDialog& d) {
  // The themed page background, where the system offers it.
  using EnableTexture = HRESULT(WINAPI*)(HWND, DWORD);
  // Looked up at run time, so the dialog also works without the library or the function; the pages
  // then keep their plain background. The library is released only after the last use of the
  // pointer.
  HMODULE theme = LoadLibraryW(u"UxTheme.dll");
  auto texture = theme ? reinterpret_cast<EnableTexture>(GetProcAddress(theme, "EnableThemeDialogTexture")) : nullptr;
  RECT area{};
  GetWindowRect(Item(dialog, kPageArea), &area);
  // The RECT is converted as two points, from screen to dialog coordinates, because the pages are
  // placed relative to the dialog.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  struct Row {
    LPCSTR key;
    INT32 templateId;
    DLGPROC proc;
  };
  // The order of the rows sets the index in d.pages and the tab index, which CurrentPage takes to
  // be the same.
  const Row rows[] = {{"CSE_Type", kMainTemplate, CopySecurityMainPageProc},
                      {"CSE_Detail", kDetailTemplate, CopySecurityPatternPageProc}};
  HWND tab = Item(dialog, kTab);
  for (int i = 0; i < 2; ++i) {
    // Creating the page already runs InitPage with this ctx, so the settings and the guard list
    // must be ready before.
    HWND page = CreateDialogParamW(g_hDlgResInst, MAKEINTRESOURCEW(rows[i].templateId), dialog, rows[i].proc,
                                   reinterpret_cast<LPARAM>(d.ctx));
    d.pages[i] = page;
    if (page) {
      SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top, 0);
      if (texture) texture(page, 6);
    }
    // A local string, because pszText needs a writable buffer that lives until the insert message
    // returns.
    std::u16string text = TabText(rows[i].key);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text.data();
    item.lParam = reinterpret_cast<LPARAM>(page);
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  }
  // TCM_SETCURSEL sends no change notification, so OnNotify does not run here and the first page
  // has to be shown and entered by hand.
  SendMessageW(tab, TCM_SETCURSEL, 0, 0);
  ShowPage(d.pages[1], false);
  ShowPage(d.pages[0], true);
  if (d.pages[0]) {
    SetWindowPos(d.pages[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SendMessageW(d.pages[0], WM_PAGE_ENTER, 0, 0);
  }
  if (theme) FreeLibrary(theme);
}

// Sets the dialog up in a fixed order. The snapshot comes before the rules and the pages, since
// both may change the settings and Cancel has to undo that too. The guard list is filled before it
// is searched for the password kind, and the pages are created last. FALSE is returned because the
// focus is set here.
BOOL OnInit(HWND dialog, const void* ctx) {
  SecurityDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  dialog_frame::Snapshot(ctx);
  d.tooltip = dialog_frame::Begin(dialog, ctx, kDialogTemplate, "Dlg_CopyProtect2Edit");
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  FillCopyGuardCombo(dialog, ctx, kGuard);
  SetCopyGuardCombo(dialog, ctx, kGuard);
  // Only models that offer the password-copy kind have its limit looked up; for the others the
  // edit gets the default of 8 and the password controls are hidden.
  const bool passwordKind = ListHasValue(Item(dialog, kGuard), kPasswordCopy);
  if (passwordKind) SetTextBoxLimit(dialog, ctx, kPassword, kDefaultPasswordChars);
  else SendDlgItemMessageW(dialog, kPassword, EM_LIMITTEXT, kDefaultPasswordChars, 0);
  // Reads the limit just set and writes it back clamped, so the edit cannot take more characters
  // than the enciphered field has room for.
  SendDlgItemMessageW(dialog, kPassword, EM_LIMITTEXT, WPARAM(PasswordLimit(dialog)), 0);
  if (!passwordKind)
    for (int id : {kPasswordStop, kPasswordLabel, kPassword, kPasswordRange}) ShowWindow(Item(dialog, id), SW_HIDE);
  DoConstraints(0, dialog, nullptr, 0, -1);
  {
    // The stored password into the masked edit; the clear copy is wiped.
    WCHAR clear[73] = {};
    DecryptCopyPassword(GetSheetPrinterHandle(ctx), PasswordField(s), PasswordLength(s), 73, clear);
    // Filling the edit raises EN_UPDATE; inside the scope it is not treated as typing.
    dialog_frame::RefreshScope scope(dialog);
    SetDlgItemTextW(dialog, kPassword, clear);
    cipher::Cleanse(clear, sizeof clear);
  }
  CreatePages(dialog, d);
  RefreshDialog(dialog, d, s);
  const BYTE* ui = GetSheetUiState(ctx);
  // A flag in the sheet's state that sends the focus straight to the password; without a state
  // block it stays 0 and the kind list gets the focus.
  INT32 prompt = 0;
  if (ui) std::memcpy(&prompt, ui + sheet::kUiCopyPasswordCheck, 4);
  SetFocus(Item(dialog, prompt ? kPassword : kGuard));
  return FALSE;
}

// Stores the chosen kind, asks the rules and, when they refuse, puts the old kind back in the
// settings and in the list. What follows runs in both cases and reads the final kind.
void OnGuardChanged(HWND dialog, SecurityDialog& d, OEMDEV* s) {
  const BYTE old = s->nCSE_CopyProtectOp;
  GetCopyGuardCombo(dialog, d.ctx, kGuard);
  if (Refused(DoConstraints(0, dialog, d.tooltip, WORD(kGuard), -1))) {
    s->nCSE_CopyProtectOp = old;
    SetCopyGuardCombo(dialog, d.ctx, kGuard);
  }
  DispHint(dialog, d.ctx, kDialogTemplate, TRUE);
  RefreshDialog(dialog, d, s);
  InvalidateRect(dialog, nullptr, TRUE);
  // The 1 tells the page to keep its lists and only renew selections and enabling; kind 4, for
  // instance, switches the back pattern off. The hidden page needs no message, because it is
  // entered when its tab is chosen.
  if (HWND page = CurrentPage(dialog, d)) SendMessageW(page, WM_PAGE_ENTER, 0, 1);
}

// Closes the dialog only when the visible page lets go and the password is valid. The other page
// needs no question: the main page was asked when its tab was left, and the detail page never
// refuses.
void OnOk(HWND dialog, SecurityDialog& d, OEMDEV* s) {
  if (PageRefuses(CurrentPage(dialog, d))) return;
  const int limit = PasswordLimit(dialog);
  // Only the password-copy kind needs a valid password. With another kind the text is stored
  // unchecked.
  if (s->nCSE_CopyProtectOp == kPasswordCopy && !ValidateTextBox(dialog, d.ctx, kPassword, 0, 0, 0, limit)) return;
  WCHAR clear[stamp_lists::kCopyPasswordMaxChars + 1] = {};
  // The count includes the end mark. The limit is at most kCopyPasswordMaxChars, so limit + 1
  // always fits the buffer.
  GetDlgItemTextW(dialog, kPassword, clear, limit + 1);
  const DWORD length = StoreEncipheredPassword(GetSheetPrinterHandle(d.ctx), clear, 72, 73, PasswordField(s), 73);
  cipher::Cleanse(clear, sizeof clear);
  // The enciphered bytes and their length belong together: OnInit hands both to the decryption, so
  // neither may be changed alone.
  SetPasswordLength(s, INT16(length));
  EndDialog(dialog, IDOK);
}

BOOL OnCommand(HWND dialog, SecurityDialog& d, OEMDEV* s, int id, int code) {
  switch (id) {
    case IDOK: OnOk(dialog, d, s); return TRUE;
    case IDCANCEL:
      // Both pages write into the same record, so this one call also undoes what was changed on
      // them.
      dialog_frame::RestoreSnapshot(d.ctx);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4701); return TRUE;
    case kGuard:
      // CBN_SELENDOK comes when a choice is accepted, so moving through the open list does not run
      // the rules.
      if (code != CBN_SELENDOK) return FALSE;
      OnGuardChanged(dialog, d, s);
      return TRUE;
    case kPassword:
      // EN_UPDATE comes before the edit draws the new text, so a character that is taken out here
      // does not appear first. Changes made by the dialog itself are skipped.
      if (code != EN_UPDATE || dialog_frame::Refreshing(dialog)) return FALSE;
      CheckTextBoxChange(dialog, d.ctx, kPassword, PasswordLimit(dialog));
      DropUnsendableCharacters(dialog);
      return TRUE;
    default: return FALSE;
  }
}

// Changes pages in two steps. While TCN_SELCHANGING runs, the old tab is still the current one,
// and its page may refuse; at TCN_SELCHANGE the new one is current, and its page is refreshed and
// shown.
BOOL OnNotify(HWND dialog, SecurityDialog& d, const NMHDR* h) {
  if (!h || h->idFrom != UINT_PTR(kTab)) return FALSE;
  if (h->code == TCN_SELCHANGING) {
    HWND page = CurrentPage(dialog, d);
    const bool refuses = PageRefuses(page);
    if (!refuses) ShowPage(page, false);
    // The tab control reads the answer from the result slot: 1 keeps the old tab, 0 lets the
    // change go on.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, refuses ? 1 : 0);
    return TRUE;
  }
  if (h->code == TCN_SELCHANGE) {
    if (HWND page = CurrentPage(dialog, d)) {
      // Entered before it is shown, so the page appears with its lists and selections already
      // renewed.
      SendMessageW(page, WM_PAGE_ENTER, 0, 0);
      ShowPage(page, true);
      SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    SetFocus(Item(dialog, kTab));
    return TRUE;
  }
  return FALSE;
}

BOOL DrawDialogItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (item->CtlID == UINT(kGuard)) return DrawCopyProtectItem(dialog, item);
  if (item->CtlID == UINT(kGuardStop) || item->CtlID == UINT(kPasswordStop)) {
    ReqDrawStopInfoIcon(dialog, int(item->CtlID), item, StopIconTable);
    return TRUE;
  }
  return FALSE;
}

// --- The pages ---

SecurityPage* PageOf(HWND page) {
  // Null for a window whose InitPage has not run yet or whose WM_DESTROY is done; PageProc then
  // leaves the message to the default handling.
  auto it = Pages().find(page);
  return it == Pages().end() ? nullptr : &it->second;
}

// Stores the change, asks the rules about the control and, when they
// refuse it, puts the value back and lets RESTORE show it again.
template <typename Apply, typename Restore>
void Constrained(HWND page, const SecurityPage& p, OEMDEV* s, int id, Apply apply, Restore restore) {
  // The whole record is saved, not just one field, so anything else that changed during the rules'
  // run is put back as well. The record is restored in place: pointers into it stay valid, and
  // RESTORE must read its values from there.
  const OEMDEV before = *s;
  apply();
  if (Refused(DoConstraints(0, page, p.tooltip, WORD(id), -1))) {
    *s = before;
    restore();
  }
}

void ShowDateSample(HWND page, const OEMDEV* s) {
  std::u16string text;
  // When no sample can be made, the text shown before stays.
  if (StampDateTimeSample(s->CP_DateTime.wDateFormat, s->CP_DateTime.bTimeFormat, s->CP_DateTime.wTimeFormat, &text))
    SetDlgItemTextW(page, kDateSample, text.c_str());
}
void ShowStartSample(HWND page, const OEMDEV* s) {
  char text[16] = {};
  // With bDigit set, 7 is shown as "7"; without it, the number is filled up to eight digits,
  // "00000007". The longest int with its sign has 11 characters, so 16 are enough.
  std::snprintf(text, sizeof text, s->bDigit ? "%d" : "%08d", int(s->dwStartNumber));
  const std::u16string wide(text, text + std::strlen(text));
  SetDlgItemTextW(page, kStartSample, wide.c_str());
}

// The details of an item can be used only while the item is on. The locked list comes last, so
// that it overrides what the settings allow.
void EnableMain(HWND page, const SecurityPage& p, const OEMDEV* s) {
  EnableVisible(page, kString, s->bStamp != 0);
  for (int id : {kDateSample, kDateLabel, kDateButton}) EnableVisible(page, id, s->bTimeDate != 0);
  for (int id : {kStartSample, kStartLabel, kStartButton}) EnableVisible(page, id, s->bDistributionNumber != 0);
  dialog_frame::DisablePermissionList(page, p.ctx, kMainLocked);
}

void SetMainControls(HWND page, const OEMDEV* s) {
  Check(page, kStampOn, s->bStamp != 0);
  Check(page, kDateOn, s->bTimeDate != 0);
  Check(page, kSerialOn, s->bSerialNo != 0);
  Check(page, kDistributionOn, s->bDistributionNumber != 0);
  Check(page, kJobOn, s->bJobNumber != 0);
  SelectItemByValue(Item(page, kString), s->nFixedStamp);
  ShowDateSample(page, s);
  ShowStartSample(page, s);
}

// The rules run first because they may change the settings that the controls are then set from.
// Without refill the list of stamps keeps its rows and only the selection is renewed.
void EnterMain(HWND page, SecurityPage& p, OEMDEV* s, bool refill) {
  DoConstraints(0, page, nullptr, 0, -1);
  if (refill) FillStampCombo(Item(page, kString), g_CSEStringList, std::size(g_CSEStringList));
  SetMainControls(page, s);
  EnableMain(page, p, s);
}

// Any id without a case of its own gives the job number, so only ids from kPrintItems may be
// passed.
BYTE* PrintItemField(OEMDEV* s, int id) {
  switch (id) {
    case kStampOn: return &s->bStamp;
    case kDateOn: return &s->bTimeDate;
    case kSerialOn: return &s->bSerialNo;
    case kDistributionOn: return &s->bDistributionNumber;
    default: return &s->bJobNumber;
  }
}

// Leaving the main page with no print item: the warning, the item cleared
// last checked again, and the page stays.
bool MainRefuses(HWND page, SecurityPage& p, OEMDEV* s) {
  // Looks at the boxes themselves; one checked box is enough to let the page go.
  for (int id : kPrintItems)
    if (Checked(page, id)) return false;
  WCHAR caption[kMessageSlotUnits] = {}, text[kMessageSlotUnits] = {};
  GetModelMessageText(7, caption, kMessageSlotUnits);
  GetModelMessageText(260, text, kMessageSlotUnits);
  // Without a caption or a text there is nothing to show the user, and the page may then be left
  // with no item.
  if (!caption[0] || !text[0]) return false;
  MessageBoxW(page, text, caption, MB_OK | MB_ICONWARNING);
  // If the date was cleared last, the date is checked again; with nothing remembered (-1) it is
  // the stamp. Box and field are set together, so that the next try to leave succeeds.
  const int id = p.lastCleared < 0 ? kStampOn : p.lastCleared;
  Check(page, id, true);
  *PrintItemField(s, id) = 1;
  SetFocus(Item(page, id));
  EnableMain(page, p, s);
  return true;
}

void MainDefault(HWND page, SecurityPage& p, OEMDEV* s) {
  SetFocus(Item(page, kDefault));
  // Takes over only the fields of this page; kind, password and the detail page keep theirs.
  // Without default settings nothing is copied, but the rules still run.
  if (const OEMDEV* def = GetSheetDefaultDocSettings(p.ctx)) {
    s->bStamp = def->bStamp, s->nFixedStamp = def->nFixedStamp, s->bTimeDate = def->bTimeDate;
    s->CP_DateTime = def->CP_DateTime;
    s->bSerialNo = def->bSerialNo, s->bDistributionNumber = def->bDistributionNumber;
    s->dwStartNumber = def->dwStartNumber, s->bDigit = def->bDigit, s->bJobNumber = def->bJobNumber;
  }
  SetMainControls(page, s);
  DoConstraints(0, page, p.tooltip, 0, -1);
  EnableMain(page, p, s);
}

BOOL MainCommand(HWND page, SecurityPage& p, OEMDEV* s, int id, int code) {
  switch (id) {
    case kStampOn:
    case kDateOn:
    case kSerialOn:
    case kDistributionOn:
    case kJobOn: {
      if (code != BN_CLICKED) return FALSE;
      BYTE* field = PrintItemField(s, id);
      const bool on = Checked(page, id);
      // The second function reads the field after the record has been put back, so a refused click
      // returns the box to its former state.
      Constrained(page, p, s, id, [&] { *field = on ? 1 : 0; }, [&] { Check(page, id, *field != 0); });
      // Judged by the field and not by the click: a refused clearing leaves the field at 1 and
      // gives -1. Checking an item forgets the one cleared before it.
      p.lastCleared = *field ? -1 : id;
      break;
    }
    case kString: {
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = Selected(page, kString);
      // Without a selected row there is nothing to store.
      if (!o) return TRUE;
      // A registered stamp is stored by its own value (101 on); the stamp
      // type stays as it is.
      Constrained(page, p, s, id, [&] { s->nFixedStamp = BYTE(o->nValue); },
                  [&] { SelectItemByValue(Item(page, kString), s->nFixedStamp); });
      break;
    }
    case kDateButton:
      if (code != BN_CLICKED) return FALSE;
      // Written before the box opens, so that it is in the sheet's state when the box starts.
      if (BYTE* ui = GetSheetUiState(p.ctx)) ui[sheet::kUiDateTimeSelector] = 1;
      if (MyDialogBox(g_hDlgResInst, page, 2083, DateTimeFormatDlgProc, reinterpret_cast<LPARAM>(p.ctx)) == IDOK)
        ShowDateSample(page, s);
      return TRUE;
    case kStartButton:
      if (code != BN_CLICKED) return FALSE;
      // Names the print items as the target of the number; like the date selector, it must be set
      // before the box opens.
      if (BYTE* ui = GetSheetUiState(p.ctx)) ui[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfPrintItems;
      if (MyDialogBox(g_hDlgResInst, page, 183, ShareNumberDlgProc, reinterpret_cast<LPARAM>(p.ctx)) == IDOK)
        ShowStartSample(page, s);
      return TRUE;
    case kRefresh:
      if (code != BN_CLICKED) return FALSE;
      // Only a result of 1 means new names to show. The page is then entered with refill, because
      // the rows of the stamp list have to be built again.
      if (RefreshStampNamesFromDevice(page, p.ctx) == 1) EnterMain(page, p, s, true);
      return TRUE;
    case kDefault: MainDefault(page, p, s); return TRUE;
    default: return FALSE;
  }
  EnableMain(page, p, s);
  return TRUE;
}

// Kind 4 switches off pattern and effect. For the other kinds the effect also needs the consent of
// the constraint lookup, which is not asked when the pattern is off. The locks follow, and a mono
// driver loses the colour list whatever was enabled before.
void EnableDetail(HWND page, const SecurityPage& p, const OEMDEV* s) {
  const bool pattern = s->nCSE_CopyProtectOp != kRepeatableStamp;
  EnableVisible(page, kPatternLabel, pattern);
  EnableVisible(page, kPattern, pattern);
  const bool effect = pattern && EnableConstrainedDlgItem(page, kDetailTemplate, kEffect, g_pConstraintItems, TRUE);
  EnableVisible(page, kEffectLabel, effect);
  EnableVisible(page, kEffect, effect);
  dialog_frame::DisablePermissionList(page, p.ctx, kDetailLocked);
  if (IsMono(p.ctx))
    for (int id : {kColourLabel, kColour}) EnableWindow(Item(page, id), FALSE);
}

// Shows the stored values in all lists; it is also the way back after a refused change, so it
// reads only the settings.
void SelectDetail(HWND page, const OEMDEV* s) {
  SelectItemByValue(Item(page, kSize), s->nPatternSize);
  SelectItemByValue(Item(page, kAngle), s->nAngle);
  SelectItemByValue(Item(page, kEffect), s->nPattern);
  SelectItemByValue(Item(page, kPlacement), s->nCPE_CP_Placement);
  SelectItemByValue(Item(page, kColour), s->nCPE_CP_Color);
  HWND pattern = Item(page, kPattern);
  const LRESULT n = SendMessageW(pattern, CB_GETCOUNT, 0, 0);
  // The selection is cleared first: when no row matches the stored pattern, the list shows none
  // instead of an old choice.
  SendMessageW(pattern, CB_SETCURSEL, WPARAM(-1), 0);
  for (LRESULT i = 0; i < n; ++i) {
    const auto* o = reinterpret_cast<const FeatureOption146*>(SendMessageW(pattern, CB_GETITEMDATA, WPARAM(i), 0));
    // A row counts only if it is a stamp slot row; another row with the same number is not
    // selected.
    if (o && IsStampSlotRow(*o) && o->nValue == s->nBackPattern) SendMessageW(pattern, CB_SETCURSEL, WPARAM(i), 0);
  }
}

// The list is emptied before the table is looked up, so an unknown table leaves it empty and not
// with old rows.
void FillList(HWND page, int id, const char* table) {
  HWND c = Item(page, id);
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  if (const StaticOptionList* l = FindStaticOptionList(table); l && l->list) FillOptionCombo(c, l->list);
}

// Follows the order of EnterMain: rules, rows if asked for, selections, enabling. The rows must be
// there before SelectDetail searches them.
void EnterDetail(HWND page, SecurityPage& p, OEMDEV* s, bool refill) {
  DoConstraints(0, page, nullptr, 0, -1);
  if (refill) {
    FillList(page, kAngle, "CSE_TextAngle");
    FillList(page, kSize, "CSE_TextSize");
    FillList(page, kColour, "CSE_CP_Color");
    FillList(page, kPlacement, "CSE_CP_Placement");
    FillStampCombo(Item(page, kPattern), g_CSEPatternList, std::size(g_CSEPatternList));
    FillList(page, kEffect, "CSE_CP_Effect");
  }
  SelectDetail(page, s);
  EnableDetail(page, p, s);
}

BOOL DetailCommand(HWND page, SecurityPage& p, OEMDEV* s, int id, int code) {
  switch (id) {
    case kAngle:
    case kSize:
    case kColour:
    case kPlacement:
    case kPattern:
    case kEffect: {
      if (code != CBN_SELENDOK) return FALSE;
      const FeatureOptionHead* o = Selected(page, id);
      if (!o) return TRUE;
      const INT32 v = o->nValue;
      // The pattern list can hold rows that are no stamp slots; choosing one changes no setting.
      if (id == kPattern && !IsStampSlotRow(*reinterpret_cast<const FeatureOption146*>(o))) return TRUE;
      // Each list writes one field, cast to that field's width. A refusal renews all lists through
      // SelectDetail, since the whole record has been put back.
      Constrained(
          page, p, s, id,
          [&] {
            switch (id) {
              case kAngle: s->nAngle = INT16(v); break;
              case kSize: s->nPatternSize = BYTE(v); break;
              case kColour: s->nCPE_CP_Color = INT16(v); break;
              case kPlacement: s->nCPE_CP_Placement = BYTE(v); break;
              case kPattern: s->nBackPattern = BYTE(v); break;
              default: s->nPattern = BYTE(v); break;
            }
          },
          [&] { SelectDetail(page, s); });
      break;
    }
    case kColourButton:
      if (code != BN_CLICKED) return FALSE;
      // After OK the colour list is set from the settings again, as the box works on the same
      // record.
      if (RunPageDialog(page, p.ctx, 216, "CseUCopyCAdjustDlgProc", false) == IDOK)
        SelectItemByValue(Item(page, kColour), s->nCPE_CP_Color);
      return TRUE;
    case kDefault:
      SetFocus(Item(page, kDefault));
      // Takes over only this page's six fields. The lists are then renewed, and the rules run on
      // the new values.
      if (const OEMDEV* def = GetSheetDefaultDocSettings(p.ctx)) {
        s->nPatternSize = def->nPatternSize, s->nAngle = def->nAngle, s->nPattern = def->nPattern;
        s->nBackPattern = def->nBackPattern, s->nCPE_CP_Placement = def->nCPE_CP_Placement;
        s->nCPE_CP_Color = def->nCPE_CP_Color;
      }
      SelectDetail(page, s);
      DoConstraints(0, page, p.tooltip, 0, -1);
      break;
    default: return FALSE;
  }
  EnableDetail(page, p, s);
  return TRUE;
}

// Needs no settings and is called before they are looked up: Windows sends this message for
// fixed-height owner-drawn combos before WM_INITDIALOG, when no map entry exists yet.
BOOL MeasureItem(LPARAM lParam) {
  auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (!m || m->CtlType != ODT_COMBOBOX) return FALSE;
  const UINT id = m->CtlID;
  // One function serves the dialog and both pages, which works because their control ids differ.
  // Kind, angle, placement and effect are drawn from pictures and get 32 pixels a row, the others
  // 16.
  m->itemHeight = id == UINT(kGuard) || id == UINT(kAngle) || id == UINT(kPlacement) || id == UINT(kEffect) ? 32 : 16;
  return TRUE;
}

// Stop icons are sorted out first, because their item data is no option row. After that the
// control id picks the way of drawing.
BOOL DrawPageItem(HWND page, const DRAWITEMSTRUCT* item) {
  const UINT id = item->CtlID;
  if (id == UINT(kDistributionStop) || std::find(std::begin(kDetailStops), std::end(kDetailStops), int(id)) !=
                                           std::end(kDetailStops)) {
    ReqDrawStopInfoIcon(page, int(id), item, StopIconTable);
    return TRUE;
  }
  // An itemID of -1 means an empty list or no selection; the item data is then not touched and the
  // value counts as 0.
  const auto* o = item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const FeatureOption*>(item->itemData);
  const INT32 v = o ? o->nValue : 0;
  switch (id) {
    // Turns the option value into the picture's place in the strip: value 0 takes picture 2, value
    // 1 picture 1, any other value picture 0.
    case kAngle: return DrawStripItem(item, 11100, 11101, v == 0 ? 2 : v == 1 ? 1 : 0, StripItem::Plain);
    case kPlacement: return DrawStripItem(item, 11104, 11105, v == 1 ? 1 : 0, StripItem::Plain);
    case kEffect: return DrawStripItem(item, 11106, 11107, v == 1 ? 1 : 0, StripItem::Plain);
    case kColour:
      // Missing and unavailable rows are drawn as plain options; only a usable colour gets its
      // swatch.
      if (!o || o->bUnavailable) return DrawOptionItem(item);
      return DrawColourSwatchItem(item, v, o->szName);
    default: return item->CtlType == ODT_COMBOBOX ? DrawOptionItem(item) : FALSE;
  }
}

// Registers the page, then fills it from the settings. Without settings the entry stays, but the
// controls are left as the template made them.
void InitPage(HWND page, const void* ctx, INT32 templateId) {
  SecurityPage& p = Pages()[page];
  p.ctx = ctx;
  p.tooltip = dialog_frame::Begin(page, ctx, templateId, "Dlg_CopyProtect2Edit");
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  if (templateId == kMainTemplate) {
    // With no print item on, the stamp is switched on with stamp 1, so the page does not start in
    // a state that MainRefuses would reject. The dialog's snapshot is older than this, so Cancel
    // takes it back.
    if (!s->bStamp && !s->bTimeDate && !s->bSerialNo && !s->bDistributionNumber && !s->bJobNumber)
      s->bStamp = 1, s->nFixedStamp = 1;
    p.lastCleared = -1;
    EnterMain(page, p, s, true);
    // A service version of 0 hides the button that fetches the stamp names from the device.
    if (GetCurrentDeviceServiceVersion(GetSheetDevOptions(ctx)) == 0) ShowWindow(Item(page, kRefresh), SW_HIDE);
  } else {
    EnterDetail(page, p, s, true);
    const ModelTable* mt = g_pModelTable;
    // The colour list is shown only when this is no fax build, a model table is there and its
    // nCopyProtectColor is 1; each of the three can hide it.
    if (kFaxBuild || !mt || mt->nCopyProtectColor != 1)
      for (int id : {kColourLabel, kColour}) ShowWindow(Item(page, id), SW_HIDE);
  }
}

// The common procedure of both pages. The device hook comes first and can end the handling; next
// come the combo tips, then the two messages that work without a map entry, and last those that
// need the page's state and settings.
INT_PTR PageProc(INT32 templateId, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(templateId, page, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    InitPage(page, reinterpret_cast<const void*>(lParam), templateId);
    return TRUE;
  }
  if (message == WM_MEASUREITEM) return MeasureItem(lParam);
  SecurityPage* p = PageOf(page);
  OEMDEV* s = p ? GetSheetDocSettings(p->ctx) : nullptr;
  if (!s) return FALSE;
  const bool main = templateId == kMainTemplate;
  switch (message) {
    case WM_COMMAND:
      return main ? MainCommand(page, *p, s, LOWORD(wParam), HIWORD(wParam))
                  : DetailCommand(page, *p, s, LOWORD(wParam), HIWORD(wParam));
    case WM_PAGE_ENTER:
      // An lParam of 1 comes from a change of the kind and keeps the rows; a change of tab sends 0
      // and has them filled again.
      if (main) EnterMain(page, *p, s, lParam != 1);
      else EnterDetail(page, *p, s, lParam != 1);
      return TRUE;
    case WM_PAGE_COMMIT: {
      // Only the main page can refuse. The answer goes into the result slot as well, because a
      // dialog window returns the slot's value to the sender when its procedure returns TRUE.
      const bool refuses = main && MainRefuses(page, *p, s);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, refuses ? 1 : 0);
      return refuses ? TRUE : FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item ? DrawPageItem(page, item) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, main ? kMainHelpIds : kDetailHelpIds); return TRUE;
    case WM_DESTROY:
      // p points into the entry that is erased next, so the tooltip has to be released before.
      dialog_frame::Finish(page, p->tooltip);
      Pages().erase(page);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

// Runs the outer dialog in the same order as PageProc runs a page. Of the pages it handles only
// creation, change, leaving and destruction; their controls report to the pages themselves.
INT_PTR CopySecurityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kDialogTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  if (message == WM_MEASUREITEM) return MeasureItem(lParam);
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  SecurityDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: return OnCommand(dialog, d, s, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: return OnNotify(dialog, d, reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item ? DrawDialogItem(dialog, item) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // The pages go first, while the dialog's entry still holds their windows; each one releases
      // its tooltip and its own map entry in its WM_DESTROY. IsWindow passes over a page that is
      // already gone.
      for (HWND page : d.pages)
        if (page && IsWindow(page)) DestroyWindow(page);
      dialog_frame::Finish(dialog, d.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

// CreateDialogParamW takes a procedure without a template number, so each page has a thin one that
// adds its own.
INT_PTR CopySecurityMainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kMainTemplate, page, message, wParam, lParam);
}

INT_PTR CopySecurityPatternPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kDetailTemplate, page, message, wParam, lParam);
}
