// The fax-mode details and number confirmation dialogs of the send-to
// dialog, and the character filters of its edits.
#include "fax/fax_mode_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "fax_job.h"
#include "model/disp_strings.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"

namespace {

// ---- Filters.

constexpr char16_t kSubAddressCharacters[] = u"0123456789";
constexpr char16_t kSendIdCharacters[] = u"0123456789#*";

bool Allowed(const char16_t* set, char16_t c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// Keeps the allowed characters of the edit's text (at most `units`
// characters are read). A selection point moves back by one for each
// character dropped before it, so the caret stays behind what was typed.
bool FilterEdit(HWND dialog, int edit, const char16_t* allowed, int units) {
  HWND e = GetDlgItem(dialog, edit);
  if (!e) return false;
  // GetWindowTextW counts the closing null in its limit, hence one unit more than the text may
  // have.
  std::u16string text(size_t(units) + 1, u'\0');
  const int n = GetWindowTextW(e, text.data(), units + 1);
  text.resize(size_t(n > 0 ? n : 0));
  if (text.empty()) return false;
  DWORD start = 0, end = 0;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::u16string kept;
  DWORD newStart = start, newEnd = end;
  for (DWORD i = 0; i < text.size(); ++i) {
    if (Allowed(allowed, text[i])) {
      kept += text[i];
      continue;
    }
    // Both ends are compared with the position in the old text. With "12a34" and the caret at 3,
    // behind the "a", dropping index 2 moves the caret to 2, behind "12".
    if (start > i) --newStart;
    if (end > i) --newEnd;
  }
  // Leaving a clean text alone also ends the recursion: the filters run on EN_UPDATE, and setting
  // the text can raise that notification again.
  if (kept.size() == text.size()) return false;
  SetWindowTextW(e, kept.c_str());
  // Setting the text resets the selection, so it is restored afterwards.
  SendMessageW(e, EM_SETSEL, newStart, newEnd);
  return true;
}

std::u16string EditText(HWND dialog, int id, int units) {
  std::u16string text(size_t(units) + 1, u'\0');
  const int n = GetDlgItemTextW(dialog, id, text.data(), units + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

// Clears the whole field first, so nothing of a longer former text remains, and copies at most N -
// 1 characters, so a null always follows the text.
template <size_t N>
void StoreText(WCHAR (&dst)[N], const std::u16string& text) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, text.data(), std::min(text.size(), N - 1) * sizeof(WCHAR));
}

// Stops at the field's end as well as at a null, so a completely filled field is read without
// running past it.
template <size_t N>
std::u16string FieldText(const WCHAR (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}

// An empty text passes, so callers test for that themselves.
bool OnlyOf(const std::u16string& text, const char16_t* allowed) {
  for (char16_t c : text)
    if (!Allowed(allowed, c)) return false;
  return true;
}

void ShowNumber(HWND dialog, int id, int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%d", value);
  WCHAR wide[8] = {};
  for (int i = 0; text[i]; ++i) wide[i] = WCHAR(text[i]);
  SetDlgItemTextW(dialog, id, wide);
}

// The whole number of an edit: digits only, at least one.
bool EditNumber(HWND dialog, int id, int* value) {
  // Up to 8 characters are read although 4 are the limit: "12345" is then seen as five characters
  // and refused, instead of being cut to a number that looks valid. Four digits also keep the sum
  // far from overflow.
  const std::u16string text = EditText(dialog, id, 8);
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  *value = v;
  return true;
}

// ---- The fax-mode details dialog.

constexpr int kRecipientFile = 1932, kTimerSend = 1933, kSendTimeLabel = 1934, kHour = 1935, kHourSpin = 1936,
              kMinute = 1937, kMinuteSpin = 1938, kCurrentTime = 1940, kTakeCurrentTime = 1941,
              kSubAddressOn = 1942, kSubAddress = 1943, kSendIdOn = 1944, kSendId = 1945, kDefault = 1032,
              kHelp = 9;
// Pairs of control id and help topic, closed by a pair of zeros. Controls that belong together
// share a topic, such as an edit and its spin button.
constexpr int kModeHelpIds[] = {kRecipientFile, 20220, kTimerSend, 20230, kSendTimeLabel, 20240, kHour, 20240,
                                kHourSpin, 20240, kMinute, 20240, kMinuteSpin, 20240, 1939, 20250,
                                kCurrentTime, 20250, kTakeCurrentTime, 20260, kSubAddressOn, 20270,
                                kSubAddress, 20270, kSendIdOn, 20280, kSendId, 20280, kDefault, 9510, 0, 0};
constexpr ULONG_PTR kModeHelpTopic = 20200;

// The state of one open dialog, created in OnModeInit, kept in the window's user data and deleted
// on WM_DESTROY. The options belong to the caller and are edited in place, some of them before OK
// is pressed. Cancel does not restore them; it just answers IDCANCEL.
struct ModeDialog {
  FaxOptions* options = nullptr;
  HWND tooltip = nullptr;
  bool started = false;
};

// Null before WM_INITDIALOG has been handled and again once WM_DESTROY has cleared it.
ModeDialog* ModeOf(HWND dialog) { return reinterpret_cast<ModeDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }

void EnableModeControls(HWND dialog, const FaxOptions& o) {
  // Relies on the ids from 1934 to 1941 being one block that belongs to the send time, including
  // 1939, which has no constant.
  for (int id = kSendTimeLabel; id <= kTakeCurrentTime; ++id)
    EnableVisibleWindow(GetDlgItem(dialog, id), o.fgTimerSend ? TRUE : FALSE);
  EnableVisibleWindow(GetDlgItem(dialog, kSubAddress), o.fgSubAddress ? TRUE : FALSE);
  EnableVisibleWindow(GetDlgItem(dialog, kSendId), o.fgSendID ? TRUE : FALSE);
}

void ShowModeValues(HWND dialog, const FaxOptions& o) {
  CheckDlgButton(dialog, kRecipientFile, o.fgPrtRecFile ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kTimerSend, o.fgTimerSend ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kSubAddressOn, o.fgSubAddress ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kSendIdOn, o.fgSendID ? BST_CHECKED : BST_UNCHECKED);
  ShowNumber(dialog, kHour, o.bySendHour);
  ShowNumber(dialog, kMinute, o.bySendMinute);
  SendDlgItemMessageW(dialog, kHourSpin, UDM_SETPOS32, 0, o.bySendHour);
  SendDlgItemMessageW(dialog, kMinuteSpin, UDM_SETPOS32, 0, o.bySendMinute);
  SetDlgItemTextW(dialog, kSubAddress, FieldText(o.szSubAddress).c_str());
  SetDlgItemTextW(dialog, kSendId, FieldText(o.szSendID).c_str());
}

// The send time of the edits when timer send is on and both are in range.
bool ReadSendTime(HWND dialog, int* hour, int* minute) {
  // Both numbers are valid only on true. With 25 and 10 in the edits both are written and the
  // answer is still false. The timer switch is not looked at here; the callers do that.
  return EditNumber(dialog, kHour, hour) && EditNumber(dialog, kMinute, minute) && *hour <= 23 && *minute <= 59;
}

// An incomplete or impossible time is skipped without a message and the former one stays. The user
// is told on OK, where OnModeOk reads the edits again.
void StoreSendTime(HWND dialog, FaxOptions& o) {
  int hour = 0, minute = 0;
  if (!o.fgTimerSend || !ReadSendTime(dialog, &hour, &minute)) return;
  o.bySendHour = BYTE(hour);
  o.bySendMinute = BYTE(minute);
}

BOOL OnModeInit(HWND dialog, FaxOptions* options) {
  // Without options there is nothing to edit. The dialog ends before any state exists, so the
  // later messages find none and do nothing.
  if (!options) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new ModeDialog;
  d->options = options;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_FaxModeDetails")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d->tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  SendDlgItemMessageW(dialog, kHour, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, kMinute, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, kSubAddress, EM_LIMITTEXT, 20, 0);
  SendDlgItemMessageW(dialog, kSendId, EM_LIMITTEXT, 20, 0);
  SendDlgItemMessageW(dialog, kHourSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kHour)), 0);
  SendDlgItemMessageW(dialog, kMinuteSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kMinute)), 0);
  // The ranges come before ShowModeValues, because an up-down control confines a position to its
  // range when the position is set.
  SendDlgItemMessageW(dialog, kHourSpin, UDM_SETRANGE32, 0, 23);
  SendDlgItemMessageW(dialog, kMinuteSpin, UDM_SETRANGE32, 0, 59);
  ShowModeValues(dialog, *options);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char time[8];
  // The remainders keep each part to two digits, so the text always fits the buffer. The time is
  // taken once, at opening, and OnTakeCurrentTime reads it back from the control.
  std::snprintf(time, sizeof time, "%02d:%02d", int(now.wHour) % 100, int(now.wMinute) % 100);
  WCHAR wide[8] = {};
  for (int i = 0; time[i]; ++i) wide[i] = WCHAR(time[i]);
  SetDlgItemTextW(dialog, kCurrentTime, wide);
  EnableModeControls(dialog, *options);
  d->started = true;
  return TRUE;
}

void OnTakeCurrentTime(HWND dialog, FaxOptions& o) {
  const std::u16string text = EditText(dialog, kCurrentTime, 16);
  std::string narrow(text.begin(), text.end());
  int hour = 0, minute = 0;
  // Reads decimal numbers, so "08:09" gives 8 and 9 despite the leading zeros. They go through the
  // edits first, and StoreSendTime then takes them from there under its usual checks.
  if (std::sscanf(narrow.c_str(), "%d:%d", &hour, &minute) == 2) {
    ShowNumber(dialog, kHour, hour);
    ShowNumber(dialog, kMinute, minute);
    StoreSendTime(dialog, o);
  }
  EnableModeControls(dialog, o);
}

// Resets the options first and then redraws the controls from them, so both agree. The change
// takes effect at once, not on OK.
void OnModeDefault(HWND dialog, FaxOptions& o) {
  o.fgPrtRecFile = o.fgTimerSend = o.fgSubAddress = o.fgSendID = 0;
  o.bySendHour = o.bySendMinute = 0;
  std::memset(o.szSubAddress, 0, sizeof o.szSubAddress);
  std::memset(o.szSendID, 0, sizeof o.szSendID);
  ShowModeValues(dialog, o);
  EnableModeControls(dialog, o);
  FocusDlgItem(dialog, kDefault);
}

// Leaves the dialog open. The focus moves after the message box has closed, onto the edit that has
// to be corrected.
void Refuse(HWND dialog, INT32 text, INT32 extra, int focus) {
  ShowModelMessageBox(dialog, 1, text, extra, MB_OK | MB_ICONWARNING, 0, 0);
  FocusDlgItem(dialog, focus);
}

// Checks just the parts that are switched on; a part that is off keeps its stored value. The first
// bad entry stops the run, and parts accepted before it are already stored by then.
void OnModeOk(HWND dialog, FaxOptions& o) {
  if (o.fgTimerSend) {
    int hour = 0, minute = 0;
    if (!ReadSendTime(dialog, &hour, &minute)) return Refuse(dialog, 2, 502, kHour);
    o.bySendHour = BYTE(hour);
    o.bySendMinute = BYTE(minute);
  }
  if (o.fgSubAddress) {
    const std::u16string text = EditText(dialog, kSubAddress, 20);
    // The filter alone is not enough: the text shown at opening is set before `started`, when
    // notifications are ignored, so it has not been filtered.
    if (text.empty() || !OnlyOf(text, kSubAddressCharacters)) return Refuse(dialog, 3, 500, kSubAddress);
    StoreText(o.szSubAddress, text);
  }
  if (o.fgSendID) {
    const std::u16string text = EditText(dialog, kSendId, 20);
    if (text.empty() || !OnlyOf(text, kSendIdCharacters)) return Refuse(dialog, 3, 501, kSendId);
    StoreText(o.szSendID, text);
  }
  EndDialog(dialog, IDOK);
}

BOOL OnModeCommand(HWND dialog, ModeDialog* d, int id, int code) {
  // Never null here, since OnModeInit creates no state without options.
  FaxOptions& o = *d->options;
  switch (id) {
    case IDOK: OnModeOk(dialog, o); return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, kModeHelpTopic); return TRUE;
    case kDefault: OnModeDefault(dialog, o); return TRUE;
    case kTakeCurrentTime: OnTakeCurrentTime(dialog, o); return TRUE;
    case kRecipientFile:
    case kTimerSend:
    case kSubAddressOn:
    case kSendIdOn: {
      if (code != BN_CLICKED) return FALSE;
      const BYTE on = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
      (id == kRecipientFile ? o.fgPrtRecFile : id == kTimerSend ? o.fgTimerSend
                                              : id == kSubAddressOn ? o.fgSubAddress : o.fgSendID) = on;
      EnableModeControls(dialog, o);
      return TRUE;
    }
    case kHour:
    case kMinute:
      // Taken when the focus leaves the edit, so the passing "2" on the way to "23" is not stored.
      if (code == EN_KILLFOCUS) StoreSendTime(dialog, o);
      return TRUE;
    case kSubAddress:
      // EN_UPDATE arrives before the edit redraws, so a refused character does not appear on the
      // screen.
      if (code == EN_UPDATE) FilterSubAddressText(dialog, kSubAddress);
      return TRUE;
    case kSendId:
      if (code == EN_UPDATE) FilterSendIdText(dialog, kSendId);
      return TRUE;
    default: return FALSE;
  }
}

// ---- The number confirmation dialog.

constexpr int kEntryGroup = 2576, kNameEdit = 2578, kNumberEdit = 2580;
constexpr int kConfirmHelpIds[] = {kEntryGroup, 22310, 2577, 22320, kNameEdit, 22320, 2579, 22330, kNumberEdit, 22330,
                                   0, 0};
constexpr ULONG_PTR kConfirmHelpTopic = 22300;

// The state of one open confirmation, with the same life as ModeDialog. The arguments belong to
// the caller and must outlive the dialog; the retyped number is written to them on OK.
struct ConfirmDialog {
  ConfirmFaxNumberArgs* args = nullptr;
  HWND tooltip = nullptr;
  WNDPROC editProc = nullptr;  // the number edit's own procedure
};

ConfirmDialog* ConfirmOf(HWND dialog) {
  return reinterpret_cast<ConfirmDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The number edit takes what is typed, never a paste.
LRESULT CALLBACK FaxNumberEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state hangs on the dialog, so the edit finds it through its parent.
  const ConfirmDialog* d = ConfirmOf(GetParent(edit));
  if (message == WM_PASTE) return 0;
  return d && d->editProc ? CallWindowProcW(d->editProc, edit, message, wParam, lParam)
                          : DefWindowProcW(edit, message, wParam, lParam);
}

// The name is for reading and stays disabled. OK follows the number edit: it is available once
// that holds at least one character.
void UpdateConfirm(HWND dialog) {
  EnableVisibleWindow(GetDlgItem(dialog, kEntryGroup), TRUE);
  EnableVisibleWindow(GetDlgItem(dialog, kNumberEdit), TRUE);
  EnableVisibleWindow(GetDlgItem(dialog, kNameEdit), FALSE);
  EnableVisibleWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthW(GetDlgItem(dialog, kNumberEdit)) > 0);
}

BOOL OnConfirmInit(HWND dialog, ConfirmFaxNumberArgs* args) {
  if (!args) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new ConfirmDialog;
  d->args = args;
  // The state must be in place before the edit gets its new procedure, which looks it up for each
  // message it handles.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  if (HWND edit = GetDlgItem(dialog, kNumberEdit))
    d->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FaxNumberEditProc)));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_ConfirmFaxNumber")) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  d->tooltip = CreateTooltipWindow(dialog);
  DispHint(dialog, nullptr, kConfirmFaxNumberTemplate, FALSE);
  SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 80, 0);
  SendDlgItemMessageW(dialog, kNumberEdit, EM_LIMITTEXT, 38, 0);
  // Ends the caller's text within its field, because SetDlgItemTextW reads up to a null.
  args->szName[80] = 0;
  SetDlgItemTextW(dialog, kNameEdit, args->szName);
  // The number edit is not filled in here, since the user is meant to type the number again.
  UpdateConfirm(dialog);
  FocusDlgItem(dialog, kNumberEdit);
  // FALSE tells the dialog manager to keep the focus just set; TRUE would move it to the default
  // control.
  return FALSE;
}

// Filters once more and hands the number over as typed. It is not compared with anything here;
// that is left to the caller.
void OnConfirmOk(HWND dialog, ConfirmDialog* d) {
  FilterFaxNumberText(dialog, kNumberEdit);
  StoreText(d->args->szRetyped, EditText(dialog, kNumberEdit, 80));
  EndDialog(dialog, IDOK);
}

// The edit outlives its parent's WM_DESTROY, as child windows are destroyed afterwards. It
// therefore gets its own procedure back before the state is deleted, or its last messages would go
// through FaxNumberEditProc without the saved procedure.
void ForgetConfirm(HWND dialog) {
  ConfirmDialog* d = ConfirmOf(dialog);
  if (!d) return;
  if (HWND edit = GetDlgItem(dialog, kNumberEdit); edit && d->editProc)
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d->editProc));
  dialog_frame::Finish(dialog, d->tooltip);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
}

}  // namespace

// Like the two filters below, answers true when it dropped something and rewrote the text, and
// false for a clean or empty edit.
bool FilterFaxNumberText(HWND dialog, int edit) {
  return FilterEdit(dialog, edit, faxjob::kFaxNumberCharacters, int(faxjob::kMaxFaxNumberDigits));
}
// 20 is also the EM_LIMITTEXT of this edit and the send ID's, so the filter sees the whole text.
bool FilterSubAddressText(HWND dialog, int edit) { return FilterEdit(dialog, edit, kSubAddressCharacters, 20); }
bool FilterSendIdText(HWND dialog, int edit) { return FilterEdit(dialog, edit, kSendIdCharacters, 20); }

INT_PTR FaxModeDetailsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device sees each message first, WM_INITDIALOG included. If it takes that one, no state is
  // created and the handling below stays idle.
  if (dialog_frame::OfferToDevice(kFaxModeDetailsTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnModeInit(dialog, reinterpret_cast<FaxOptions*>(lParam));
  ModeDialog* d = ModeOf(dialog);
  // Some messages, such as WM_SETFONT, reach a dialog before WM_INITDIALOG.
  if (!d) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // Nothing is taken from the controls until they show the options.
      return d->started ? OnModeCommand(dialog, d, LOWORD(wParam), HIWORD(wParam)) : FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kModeHelpIds); return TRUE;
    // Both OK and Cancel end up here, so this is the one place that frees the state. The pointer
    // is cleared first, so a later message finds null and not a deleted object.
    case WM_DESTROY:
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR ConfirmFaxNumberDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kConfirmFaxNumberTemplate, dialog, message, wParam, lParam, &hooked))
    return hooked;
  if (message == WM_INITDIALOG) return OnConfirmInit(dialog, reinterpret_cast<ConfirmFaxNumberArgs*>(lParam));
  ConfirmDialog* d = ConfirmOf(dialog);
  if (!d) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnConfirmOk(dialog, d); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, kConfirmHelpTopic); return TRUE;
        case kNumberEdit:
          if (code == EN_UPDATE) {
            // The filter goes before the update, because OK depends on what is left: a first
            // character that is not allowed is dropped and OK stays disabled.
            FilterFaxNumberText(dialog, kNumberEdit);
            UpdateConfirm(dialog);
          }
          return TRUE;
        case kNameEdit:
          if (code == EN_UPDATE) UpdateConfirm(dialog);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Just the hint icon is drawn here; FALSE leaves other owner-drawn controls to the default
      // handling.
      if (!item || item->CtlID != 1015) return FALSE;
      DrawHintIcon(dialog, item);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kConfirmHelpIds); return TRUE;
    case WM_DESTROY: ForgetConfirm(dialog); return FALSE;
    default: return FALSE;
  }
}
