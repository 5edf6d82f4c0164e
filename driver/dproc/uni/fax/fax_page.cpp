// The fax document sheet's FAX page (template 171): the fax resolution, the
// job's fax options (recipient file, timer send with its time, sub-address,
// send ID, cover sheet), the stored cover sheet's dialog and the phone-book
// editor. The PostScript kits export the name as a procedure that answers 0.
#if defined(KIT_S)

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "fax/fax_mode_dialogs.h"
#include "fax/fax_page.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

// The sheet's one OEMDEV is the state that the controls show and the option handlers change. An
// option handler writes the new value there first, runs the constraints, puts the old value back
// when they refuse it, and marks the sheet changed only when something really differs. On
// activation the settings are checked, copied to the controls by ShowValues, and then
// EnableControls derives what is enabled from the check boxes, so that order has to stay. Edits
// are filtered while typed, stored when they lose the focus, and checked again with messages when
// the page is left. The phone-book holder is shared by the windows of the process, outside any
// sheet.
constexpr INT32 kPage = 171;
HWND g_FaxTooltip;
// The window that may open the phone book: the first send-to dialog or FAX
// page of the process.
HWND g_PhoneBookHolder;

// The timer, hour, minute, sub-address and send ID controls carry the same ids in the fax-mode
// details template, so the filters work on either window when given the id.
constexpr int kResolutionLabel = 1930, kResolution = 1931, kRecipientFile = 1932, kTimerSend = 1933,
              kSendTimeLabel = 1934, kHour = 1935, kHourSpin = 1936, kColon = 2235, kMinute = 1937,
              kMinuteSpin = 1938, kCurrentTimeLabel = 1939, kCurrentTime = 1940, kTakeCurrentTime = 1941,
              kSubAddressOn = 1942, kSubAddress = 1943, kSendIdOn = 1944, kSendId = 1945, kCoverOn = 1946,
              kCoverPicture = 1947, kCoverSettings = 1948, kPhoneBook = 1949, kResolutionStop = 1950, kDefault = 1032;

// Pairs of control id and help context, ended by 0, 0. Controls of one option share a context: the
// send-time label, the edits and their spins all lead to 20040.
constexpr INT32 kHelpIds[] = {1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1930, 20010, 1931, 20010, 1932, 20020,
                              1933, 20030, 1934, 20040, 1935, 20040, 1936, 20040, 1937, 20040, 1938, 20040,
                              1939, 20050, 1940, 20050, 1941, 20060, 1942, 20070, 1943, 20070, 1944, 20080,
                              1945, 20080, 1946, 20090, 1947, 20100, 1948, 20100, 1949, 20110, 1201, 9520,
                              1032, 9510, 1130, 11000, 1199, -1, 1235, -1, 1123, -1, 1069, -1, 1135, -1,
                              1074, -1, 1015, -1, 1016, -1, 0, 0};
// Ended by 0. The cover settings button, 1948, is not in the list: its dialog is told by
// OnCoverSettings whether changes are allowed.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1930, 1931, 1932, 1933, 1934,
                               1935, 1936, 2235, 1937, 1938, 1939, 1940, 1941, 1942, 1943, 1944, 1945,
                               1946, 1947, 1949, 1032, 0};

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// An absent control reads as unchecked, since SendMessageW to a null window answers 0 and not
// BST_CHECKED.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// Either answer makes a handler restore the value it saved; with any other, the new value stands.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
// The control is the one the user changed. Activate and OnDefault pass 0, as no single control is
// behind their check.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_FaxTooltip, WORD(control), -1); }
void Repaint(HWND page) { InvalidateRect(page, nullptr, FALSE); }

OemDev_FaxSetting& Fax(OEMDEV* s) { return s->FaxSetting; }

// The model's resolution records (ended by an empty key).
int ResolutionCount() {
  // Without a model table or a list the count is 0, so FillResolutions, which loops up to this
  // count, never reads through a null pointer.
  const auto* r = g_pModelTable ? static_cast<const ResolutionOption*>(g_pModelTable->pResolutionList) : nullptr;
  int n = 0;
  for (; r && r[n].szKey[0] && n < 256; ++n) {
  }
  return n;
}

// Stops at the first zero or at the field's end, so a field filled to its last unit needs no
// terminator.
std::u16string FieldText(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return std::u16string(field, n);
}

// The whole field is cleared first, because OnDefault compares fields with memcmp: "9" stored over
// "123" must leave no "3" behind it. The text is cut to units - 1, so 21 units hold at most 20
// characters and a zero.
void StoreText(WCHAR* field, size_t units, const std::u16string& text) {
  std::memset(field, 0, units * sizeof(WCHAR));
  std::memcpy(field, text.data(), std::min(text.size(), units - 1) * sizeof(WCHAR));
}

// Holds up to `units` characters; the extra unit takes the terminator that GetDlgItemTextW writes,
// and the resize drops it. An absent or empty control gives an empty string.
std::u16string EditText(HWND page, int id, int units) {
  std::u16string text(size_t(units) + 1, u'\0');
  const int n = GetDlgItemTextW(page, id, text.data(), units + 1);
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

// Writes no leading zero, so 5 minutes past 7 shows as "7" and "5". The hour and minute are stored
// only on EN_KILLFOCUS, so showing a number this way does not store it.
void ShowNumber(HWND page, int id, int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%d", value);
  WCHAR wide[8] = {};
  for (int i = 0; text[i]; ++i) wide[i] = WCHAR(text[i]);
  SetDlgItemTextW(page, id, wide);
}

// A whole number an edit holds (a sign, then digits); false for anything else.
bool EditNumber(HWND page, int id, int* value) {
  const std::u16string text = EditText(page, id, 8);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // Nothing at all, or a sign alone, is no number. At most five digits follow the sign, so v ends
  // at 99999 or less and cannot overflow.
  if (i >= text.size() || text.size() - i > 5) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
  }
  *value = negative ? -v : v;
  return true;
}

// Empty text passes; StoreCode turns it away before it asks here.
bool OnlyOf(const std::u16string& text, const char16_t* allowed) {
  for (char16_t c : text)
    if (!std::char_traits<char16_t>::find(allowed, std::char_traits<char16_t>::length(allowed), c)) return false;
  return true;
}

// ---- Reading and storing the edits.

bool StoreSendTime(HWND page, OEMDEV* s, bool messages) {
  // With the timer off, or no hour edit on the page, this succeeds and leaves the stored time
  // alone, so whatever the edits hold cannot keep the user on the page.
  if (!Item(page, kHour) || !Fax(s).fgTimerSend) return true;
  int hour = -1, minute = -1;
  // Both edits must hold numbers in range before either byte is written, so the stored time is
  // never half new. "23" and "59" pass; "24", "-1" or an empty minute fails and the old time
  // stays.
  if (!EditNumber(page, kHour, &hour) || !EditNumber(page, kMinute, &minute) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59) {
    // Only Validate asks for messages. On loss of focus and for the current time the failure is
    // silent.
    if (messages) ShowModelMessageBox(page, 1, 2, 502, MB_OK | MB_ICONWARNING, 0, 0);
    return false;
  }
  Fax(s).bySendHour = BYTE(hour);
  Fax(s).bySendMinute = BYTE(minute);
  return true;
}

// Common to the sub-address and the send ID. While the option is on, the text must be there and be
// made of `allowed`. While it is off, the text is stored unchecked, so it is still there when the
// option is switched on again.
bool StoreCode(HWND page, int edit, BYTE on, WCHAR* field, const char16_t* allowed, INT32 message, bool messages) {
  if (!Item(page, edit)) return true;
  const std::u16string text = EditText(page, edit, 20);
  if (on) {
    if (text.empty()) {
      if (messages) ShowModelMessageBox(page, 1, 3, message, MB_OK | MB_ICONWARNING, 0, 0);
      return false;
    }
    if (!OnlyOf(text, allowed)) return false;
  }
  // 21 units match the 20 characters read above and the edits' limit of 20, so nothing is cut
  // here.
  StoreText(field, 21, text);
  return true;
}

bool StoreSubAddress(HWND page, OEMDEV* s, bool messages) {
  return StoreCode(page, kSubAddress, Fax(s).fgSubAddress, Fax(s).szSubAddress, u"0123456789", 500, messages);
}
bool StoreSendId(HWND page, OEMDEV* s, bool messages) {
  return StoreCode(page, kSendId, Fax(s).fgSendID, Fax(s).szSendID, u"0123456789#*", 501, messages);
}

// ---- Refreshers.

void ShowCurrentTime(HWND page) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[8];
  // Two digits each, as in "07:05". The remainder by 100 bounds the width, so five characters and
  // the zero fit in 8. Only Activate calls this, so the text is the time of the last activation
  // and does not run on.
  std::snprintf(text, sizeof text, "%02d:%02d", int(now.wHour) % 100, int(now.wMinute) % 100);
  WCHAR wide[8] = {};
  for (int i = 0; text[i]; ++i) wide[i] = WCHAR(text[i]);
  if (HWND c = Item(page, kCurrentTime)) SetWindowTextW(c, wide);
}

void FillResolutions(HWND page) {
  HWND combo = Item(page, kResolution);
  if (!combo) return;
  // Drawing is off while the list is emptied and filled, so the user does not see it build up; it
  // must be turned on again below.
  SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const auto* r = g_pModelTable ? static_cast<const ResolutionOption*>(g_pModelTable->pResolutionList) : nullptr;
  for (int i = 0; i < ResolutionCount(); ++i) {
    WCHAR name[33] = {};
    std::memcpy(name, r[i].szName, sizeof r[i].szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // Each item carries a pointer to its model record, so the selection is found by record and not
    // by list position. The model's list must stay in place while the combo holds these pointers.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&r[i]));
  }
  SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
}

void ShowValues(HWND page, OEMDEV* s) {
  const OemDev_FaxSetting& f = Fax(s);
  if (HWND combo = Item(page, kResolution)) {
    int chosen = -1;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n && chosen < 0; ++i) {
      const auto* r = reinterpret_cast<const ResolutionOption*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
      // The setting is one byte, so it is compared with the low byte of nValue, the part
      // OnResolution stores. If no item matches, chosen stays -1 and CB_SETCURSEL clears the
      // selection.
      if (r && BYTE(r->nValue) == s->byResolution) chosen = int(i);
    }
    SendMessageW(combo, CB_SETCURSEL, WPARAM(chosen), 0);
  }
  Check(page, kRecipientFile, f.fgPrtRecFile != 0);
  Check(page, kTimerSend, f.fgTimerSend != 0);
  if (Item(page, kHour)) ShowNumber(page, kHour, f.bySendHour);
  if (Item(page, kMinute)) ShowNumber(page, kMinute, f.bySendMinute);
  SendDlgItemMessageW(page, kHourSpin, UDM_SETPOS32, 0, f.bySendHour);
  SendDlgItemMessageW(page, kMinuteSpin, UDM_SETPOS32, 0, f.bySendMinute);
  Check(page, kSubAddressOn, f.fgSubAddress != 0);
  if (HWND e = Item(page, kSubAddress)) SetWindowTextW(e, FieldText(f.szSubAddress, 21).c_str());
  Check(page, kSendIdOn, f.fgSendID != 0);
  if (HWND e = Item(page, kSendId)) SetWindowTextW(e, FieldText(f.szSendID, 21).c_str());
  Check(page, kCoverOn, f.fgFaxCoverSheet != 0);
}

// The cover sheet cannot go through a shared printer's client link before
// Vista when the model and the device spool EMF.
bool CoverSheetBlocked(const void* ctx) {
  const DevOptionArea* dev = GetSheetDevOptions(ctx);
  // All the conditions must hold together. Without a model table or device options the answer is
  // false, and the cover sheet stays available.
  return IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx)) && !IsVistaOrLater() && g_pModelTable &&
         g_pModelTable->bEMFSpool && dev && dev->EMFSpool;
}

// Reads the check boxes, not the settings, so they must be up to date before the call. The
// resolution is open only with more than one to choose from and outside Excel.
void EnableControls(HWND page, const void* ctx) {
  const bool allowed = IsSheetChangeAllowed(ctx) != 0;
  EnableVisibleWindow(Item(page, kResolution), allowed && !IsHostExcel() && ResolutionCount() > 1);
  const bool timer = allowed && Checked(page, kTimerSend);
  for (int id : {kSendTimeLabel, kHour, kHourSpin, kColon, kMinute, kMinuteSpin, kCurrentTimeLabel, kCurrentTime,
                 kTakeCurrentTime})
    EnableVisibleWindow(Item(page, id), timer);
  EnableVisibleWindow(Item(page, kSubAddress), allowed && Checked(page, kSubAddressOn));
  EnableVisibleWindow(Item(page, kSendId), allowed && Checked(page, kSendIdOn));
  // Does not depend on `allowed`. On activation and in the handlers DisableIfLocked comes
  // afterwards and takes kCoverOn but not kCoverSettings, so a stored cover sheet can still be
  // opened from a locked sheet.
  const BOOL cover = !CoverSheetBlocked(ctx);
  EnableVisibleWindow(Item(page, kCoverOn), cover);
  EnableVisibleWindow(Item(page, kCoverSettings), cover && Checked(page, kCoverOn));
}

void DisableIfLocked(HWND page, const void* ctx) { DisableReadOnlyControls(page, ctx, kReadOnly); }

// Callers compare the old and new values first, so a refused or repeated choice marks neither the
// sheet nor the preset.
void Changed(HWND page, const void* ctx, OEMDEV* s) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, s);
}

// ---- Handlers.

BOOL OnResolution(HWND page, const void* ctx, OEMDEV* s) {
  const auto* r = static_cast<const ResolutionOption*>(SelectedItemData(Item(page, kResolution)));
  if (!r) return TRUE;
  // The resolution byte, the three nReso values and the bit depth describe one record and are
  // saved, set and restored together.
  const BYTE oldReso = s->byResolution;
  const INT16 oldH = s->nResoH, oldV = s->nResoV, oldHV = s->nResoHV, oldBits = s->nBitsPixel;
  s->byResolution = BYTE(r->nValue);
  s->nResoH = r->nResoH, s->nResoV = r->nResoV, s->nResoHV = r->nResoHV, s->nBitsPixel = r->nBitsPixel;
  // The constraints are not handed the new value, so it must already be in the settings when they
  // run.
  if (Refused(Constrain(page, kResolution))) {
    s->byResolution = oldReso;
    s->nResoH = oldH, s->nResoV = oldV, s->nResoHV = oldHV, s->nBitsPixel = oldBits;
    // The combo already shows the refused choice; this sets it back to the restored one.
    ShowValues(page, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (s->byResolution != oldReso) Changed(page, ctx, s);
  Repaint(page);
  return TRUE;
}

BOOL OnFlag(HWND page, const void* ctx, OEMDEV* s, int id) {
  OemDev_FaxSetting& f = Fax(s);
  // A reference, so one path serves all five switches. The last branch stands for the cover sheet,
  // the only other id FaxPageCommand sends here.
  BYTE& flag = id == kRecipientFile ? f.fgPrtRecFile
               : id == kTimerSend   ? f.fgTimerSend
               : id == kSubAddressOn ? f.fgSubAddress
               : id == kSendIdOn    ? f.fgSendID
                                    : f.fgFaxCoverSheet;
  const BYTE old = flag;
  // BN_CLICKED arrives after the box has changed, so its state is the new value.
  flag = Checked(page, id) ? 1 : 0;
  if (Refused(Constrain(page, id))) {
    flag = old;
    Check(page, id, old != 0);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (flag != old) Changed(page, ctx, s);
  // Runs after a refusal too, when the box has just been set back. The lock must come second, or
  // enabling would open controls that it had closed.
  EnableControls(page, ctx);
  DisableIfLocked(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL OnSendTime(HWND page, const void* ctx, OEMDEV* s) {
  const BYTE oldHour = Fax(s).bySendHour, oldMinute = Fax(s).bySendMinute;
  // A time that is not whole, such as hour 24, stays in the edit while the settings keep the old
  // one; Validate reports it when the user leaves the page.
  if (!StoreSendTime(page, s, false)) return TRUE;
  // The time is one setting to the constraints: a change of the minute is reported under the
  // hour's id as well.
  if (Refused(Constrain(page, kHour))) {
    Fax(s).bySendHour = oldHour, Fax(s).bySendMinute = oldMinute;
    ShowValues(page, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (Fax(s).bySendHour != oldHour || Fax(s).bySendMinute != oldMinute) Changed(page, ctx, s);
  return TRUE;
}

BOOL OnTakeCurrentTime(HWND page, const void* ctx, OEMDEV* s) {
  // Takes the text shown, not the clock, so the user gets the time that is on the page.
  const std::u16string text = EditText(page, kCurrentTime, 16);
  const std::string narrow(text.begin(), text.end());
  int hour = 0, minute = 0;
  // With %d, "09" is read as decimal 9, so "09:05" gives 9 and 5. If the text does not parse, the
  // time becomes 0 and 0.
  if (std::sscanf(narrow.c_str(), "%d:%d", &hour, &minute) != 2) hour = minute = 0;
  ShowNumber(page, kHour, hour);
  ShowNumber(page, kMinute, minute);
  const BYTE oldHour = Fax(s).bySendHour, oldMinute = Fax(s).bySendMinute;
  StoreSendTime(page, s, false);
  if (Fax(s).bySendHour != oldHour || Fax(s).bySendMinute != oldMinute) Changed(page, ctx, s);
  return TRUE;
}

BOOL OnCodeDone(HWND page, const void* ctx, OEMDEV* s, int edit) {
  WCHAR* field = edit == kSubAddress ? Fax(s).szSubAddress : Fax(s).szSendID;
  // A copy, because storing overwrites the field and a refusal needs the old text back.
  const std::u16string old = FieldText(field, 21);
  // An option that is on with an empty edit stores nothing and shows no message here; that waits
  // for Validate.
  if (!(edit == kSubAddress ? StoreSubAddress(page, s, false) : StoreSendId(page, s, false))) return TRUE;
  if (Refused(Constrain(page, edit))) {
    StoreText(field, 21, old);
    ShowValues(page, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (FieldText(field, 21) != old) Changed(page, ctx, s);
  return TRUE;
}

// The user's stored cover sheet, edited in the cover-sheet dialog; kept at
// once when the dialog ends with OK, whatever becomes of the sheet.
BOOL OnCoverSettings(HWND page, const void* ctx, OEMDEV* s) {
  HANDLE printer = GetSheetPrinterHandle(ctx);
  WCHAR name[MAX_PATH] = {}, driver[MAX_PATH] = {};
  // The printer and driver names are the key under which the record is read and written, so
  // without both there is nothing to edit.
  if (!ReadPrinterName(printer, name, MAX_PATH) || !GetPrinterDriverName(printer, driver, nullptr)) return TRUE;
  std::vector<BYTE> record(faxjob::kCoverSheetSize, 0);
  ReadFaxCoverSheetRecord(name, driver, record.data());
  // Switched on for the time of the dialog and off right after it. A return added between the two
  // calls would leave it on.
  SetSheetPreviewSnapshot(ctx, TRUE);
  const INT32 r = FaxCoverSheet_PopupDialog(page, name, driver, IsSheetChangeAllowed(ctx), record.data(), s, 0,
                                            nullptr, ctx);
  SetSheetPreviewSnapshot(ctx, FALSE);
  // The record is not part of the sheet's settings, so the sheet is not marked changed. Any result
  // but 1 drops the edits.
  if (r == 1) WriteFaxCoverSheetRecord(name, driver, record.data());
  Repaint(page);
  return TRUE;
}

BOOL OnPhoneBook(HWND page, const void* ctx) {
  using EditPhoneBookFn = INT32 (*)(HWND, const void*, INT32);
  // Loaded for each click and freed at the end, so `edit` is valid only within this call. A
  // missing library and a missing EditPhoneBook end in the same message.
  HMODULE library = LoadFaxPhoneBookLibrary();
  auto edit = reinterpret_cast<EditPhoneBookFn>(library ? GetProcAddress(library, "EditPhoneBook") : nullptr);
  if (!edit) {
    ShowModelMessageBox(page, 7, 539, 0, MB_OK | MB_ICONWARNING, 0, 0);
  } else {
    const FaxModelInformation info = FaxModelInformationBlock();
    edit(page, &info, IsSheetPerDocument(ctx) ? 1 : 0);
  }
  if (library) FreeLibrary(library);
  return TRUE;
}

BOOL OnDefault(HWND page, const void* ctx, OEMDEV* s) {
  FocusDlgItem(page, kDefault);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!d) return TRUE;
  bool changed = false;
  OemDev_FaxSetting& f = Fax(s);
  const OemDev_FaxSetting& df = d->FaxSetting;
  // Here and below, a setting is copied only when its control is on the page, so Default does not
  // change options the user cannot find here. In Excel the resolution is left alone, as its combo
  // is disabled there.
  if (Item(page, kResolution) && !IsHostExcel() && s->byResolution != d->byResolution) {
    s->byResolution = d->byResolution;
    s->nResoH = d->nResoH, s->nResoV = d->nResoV, s->nResoHV = d->nResoHV, s->nBitsPixel = d->nBitsPixel;
    changed = true;
  }
  auto copy = [&](int control, BYTE& field, BYTE from) {
    if (Item(page, control) && field != from) field = from, changed = true;
  };
  copy(kRecipientFile, f.fgPrtRecFile, df.fgPrtRecFile);
  copy(kTimerSend, f.fgTimerSend, df.fgTimerSend);
  // Hour and minute are copied as a pair when either differs: 9:00 against a default of 0:00
  // resets both.
  if (Item(page, kHour) && (f.bySendHour != df.bySendHour || f.bySendMinute != df.bySendMinute)) {
    f.bySendHour = df.bySendHour, f.bySendMinute = df.bySendMinute;
    changed = true;
  }
  copy(kSubAddressOn, f.fgSubAddress, df.fgSubAddress);
  if (Item(page, kSubAddress) && std::memcmp(f.szSubAddress, df.szSubAddress, sizeof f.szSubAddress) != 0) {
    std::memcpy(f.szSubAddress, df.szSubAddress, sizeof f.szSubAddress);
    changed = true;
  }
  copy(kSendIdOn, f.fgSendID, df.fgSendID);
  if (Item(page, kSendId) && std::memcmp(f.szSendID, df.szSendID, sizeof f.szSendID) != 0) {
    std::memcpy(f.szSendID, df.szSendID, sizeof f.szSendID);
    changed = true;
  }
  copy(kCoverOn, f.fgFaxCoverSheet, df.fgFaxCoverSheet);
  // Runs even when nothing differed, because an edit can hold text that was never stored, such as
  // an hour of 24, and this replaces it.
  ShowValues(page, s);
  EnableControls(page, ctx);
  if (changed) {
    // The defaults are not taken back on a refusal, unlike a single choice; the result is not
    // looked at.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    Changed(page, ctx, s);
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
    Repaint(page);
  }
  DisableIfLocked(page, ctx);
  return TRUE;
}

BOOL FaxPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return FALSE;
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  switch (id) {
    case kResolution: return code == CBN_SELENDOK ? OnResolution(page, ctx, s) : FALSE;
    case kRecipientFile:
    case kTimerSend:
    case kSubAddressOn:
    case kSendIdOn:
    case kCoverOn: return code == BN_CLICKED ? OnFlag(page, ctx, s, id) : FALSE;
    case kHour:
    case kMinute: return code == EN_KILLFOCUS ? OnSendTime(page, ctx, s) : FALSE;
    case kTakeCurrentTime: return code == BN_CLICKED ? OnTakeCurrentTime(page, ctx, s) : FALSE;
    case kSubAddress:
    case kSendId:
      // EN_UPDATE comes before the edit draws its new text, so a dropped character does not show.
      // The filter writes only when it dropped something, so a notification caused by its own
      // write finds nothing left to drop and the chain ends.
      if (code == EN_UPDATE) {
        id == kSubAddress ? FilterSubAddressText(page, id) : FilterSendIdText(page, id);
        return TRUE;
      }
      return code == EN_KILLFOCUS ? OnCodeDone(page, ctx, s, id) : FALSE;
    case kCoverSettings: return code == BN_CLICKED ? OnCoverSettings(page, ctx, s) : FALSE;
    case kPhoneBook: return code == BN_CLICKED ? OnPhoneBook(page, ctx) : FALSE;
    case 1133:
    case 1134:
      // Brings the enabling up to date, then answers FALSE, so the click is not reported as
      // handled here.
      if (code == BN_CLICKED) RefreshFaxPageControls(page, ctx);
      return FALSE;
    case kDefault: return code == BN_CLICKED ? OnDefault(page, ctx, s) : FALSE;
    default: return FALSE;
  }
}

INT_PTR Activate(HWND page, const void* ctx) {
  // The focus goes to the sheet's tabs. The message is posted, not sent, so it takes effect after
  // the sheet has finished switching pages; the 1 says that wParam is a window handle.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, FALSE, 0, &g_FaxTooltip);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  // Filled after the check, so the page shows the settings as the check left them. The list must
  // be filled before ShowValues, which looks for the selection among its items.
  FillResolutions(page);
  ShowValues(page, s);
  ShowCurrentTime(page);
  EnableControls(page, ctx);
  EnableWebLinkButton(page, ctx);
  DisableIfLocked(page, ctx);
  return 0;
}

// Leaving the page: the send time, the sub-address and the send ID must be
// whole; the first that is not keeps the page, with its message.
BOOL Validate(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return FALSE;
  int focus = 0;
  // The chain stops at the first failure, so the user sees one message at a time. Control ids are
  // not 0, so a focus of 0 means everything was stored.
  if (!StoreSendTime(page, s, true)) focus = kHour;
  else if (!StoreSubAddress(page, s, true)) focus = kSubAddress;
  else if (!StoreSendId(page, s, true)) focus = kSendId;
  if (!focus) return FALSE;
  FocusDlgItem(page, focus);
  // For PSN_KILLACTIVE a message result of TRUE keeps the page active; returning TRUE alone would
  // only say that the notification was handled.
  SetPageMsgResult(page, TRUE);
  return TRUE;
}

INT_PTR FaxPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == UINT(PSN_SETACTIVE)) return Activate(page, ctx);
  if (code == UINT(PSN_KILLACTIVE)) return Validate(page, ctx);
  // The property sheet sends PSN_KILLACTIVE to the active page before PSN_APPLY, so the edits have
  // been through Validate by now.
  if (code == UINT(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == UINT(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 20000);
  return 0;
}

BOOL InitFaxPage(HWND page, const void* ctx) {
  // Two characters still allow "99" or "-1", so StoreSendTime has to check the range itself.
  SendDlgItemMessageW(page, kHour, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(page, kMinute, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(page, kHourSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(page, kHour)), 0);
  SendDlgItemMessageW(page, kMinuteSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(page, kMinute)), 0);
  SendDlgItemMessageW(page, kHourSpin, UDM_SETRANGE32, 0, 23);
  SendDlgItemMessageW(page, kMinuteSpin, UDM_SETRANGE32, 0, 59);
  // The fields have 21 units, the last one for the terminating zero.
  SendDlgItemMessageW(page, kSubAddress, EM_LIMITTEXT, 20, 0);
  SendDlgItemMessageW(page, kSendId, EM_LIMITTEXT, 20, 0);
  // With one resolution or none there is nothing to choose, so the label and the combo are hidden
  // along with their group.
  if (ResolutionCount() <= 1)
    for (int id : {kResolutionStop, kResolutionLabel, kResolution}) ShowEnableDlgItem(page, id, FALSE);
  if (!IsControlSupported(ctx, 1130)) ShowEnableDlgItem(page, 1130, FALSE);
  // The phone book opens from one window of the process at a time.
  if (!g_PhoneBookHolder || !IsWindow(g_PhoneBookHolder)) g_PhoneBookHolder = page;
  const bool inMyTab = IsInMyTab(ctx) != 0;
  // While another live window holds the phone book, the button is off on this page, except in My
  // Tab, where it is left as it is.
  if (g_PhoneBookHolder != page && !inMyTab) EnableWindow(Item(page, kPhoneBook), FALSE);
  if (OEMDEV* s = GetSheetDocSettings(ctx)) {
    FillResolutions(page);
    ShowValues(page, s);
  }
  return FALSE;
}

BOOL DrawFaxPageItem(HWND page, const void* ctx, const DRAWITEMSTRUCT* item) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  switch (item->CtlID) {
    case kCoverPicture:
      // Without settings the picture is drawn as if the cover sheet were off.
      DrawFaxCoverPicture(item, s && s->FaxSetting.fgFaxCoverSheet);
      return TRUE;
    case kPhoneBook: {
      WCHAR text[64] = {};
      GetWindowTextW(item->hwndItem, text, 64);
      DrawFaxIconButton(item, 1058, 1058, text);
      return TRUE;
    }
    case kResolution: return DrawOptionItem(item);
    default: (void)page; return FALSE;
  }
}

int FaxItemHeight(int control) { return control == kResolution ? 16 : 0; }

// Ties the callbacks above to the page; RunDocumentPage gets them only through this record.
const PageKind kFaxPage = {kPage,          1,    "Prop_Fax",   kHelpIds,      kReadOnly,
                           &g_FaxTooltip,  true, InitFaxPage,  FaxPageNotify, FaxPageCommand,
                           DrawFaxPageItem, FaxItemHeight, 100};

}  // namespace

void RefreshFaxPageControls(HWND page, const void* ctx) { EnableControls(page, ctx); }

// The null test matters: with no holder, a null window would otherwise compare equal and seem to
// hold it.
bool HoldsFaxPhoneBook(HWND window) { return window && g_PhoneBookHolder == window; }
// Fails only while a different, still existing window holds the phone book. Asking again from the
// holder succeeds, and so does taking over from a destroyed window.
bool TakeFaxPhoneBook(HWND window) {
  if (g_PhoneBookHolder && IsWindow(g_PhoneBookHolder) && g_PhoneBookHolder != window) return false;
  g_PhoneBookHolder = window;
  return true;
}
// Only the holder can release, so closing a second window does not take the phone book from the
// first.
void ReleaseFaxPhoneBook(HWND window) {
  if (g_PhoneBookHolder == window) g_PhoneBookHolder = nullptr;
}

INT_PTR Prc_DocFaxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const INT_PTR r = RunDocumentPage(kFaxPage, window, message, wParam, lParam);
  // Released at destruction because Windows can reuse window handles: a stale one could pass
  // IsWindow for an unrelated window and block the phone book.
  if (message == WM_DESTROY) ReleaseFaxPhoneBook(window);
  return r;
}

#endif  // KIT_S
