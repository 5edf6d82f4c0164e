// The send-to dialog (template 180): where a fax job goes. It collects up
// to 100 recipients into the job's recipient list, edits the job's fax
// options and cover sheet, and fills recipients from the phone-book library
// when it is installed. The PostScript builds show nothing and answer 2.
#include "fax_job.h"
#include "plat/types.h"

#if defined(KIT_S)

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dev_settings.h"
#include "dialogs/dialog_frame.h"
#include "fax/fax_mode_dialogs.h"
#include "fax/fax_page.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/user_key.h"

namespace {

using faxjob::FaxRecipient;
using faxjob::FaxSendToArgs;
using faxjob::kMaxRecipients;

constexpr INT32 kTemplate = 180;
constexpr int kName = 1990, kNumber = 2053, kEcm = 2044, kAbroad = 2045, kV34 = 2046, kAdd = 2041,
              kFromDevice = 2594, kFromBook = 2042, kToBook = 2043, kList = 2047, kCount = 2048, kDelete = 2049,
              kModeDetails = 2050, kCoverOn = 2052, kCoverPicture = 2036, kCoverSettings = 2051, kCoverStop = 2522,
              kCoverWarning = 2595, kDefault = 1032, kHelp = 9;
// Pairs of control id and help topic, closed by 0, 0, as dialog_frame::HelpMessage receives them.
constexpr int kHelpIds[] = {2037, 21510, 2039, 21520, 1990, 21520, 2040, 21530, 2053, 21530, 2044, 21540,
                            2045, 21550, 2046, 21560, 2041, 21570, 2042, 21580, 2043, 21590, 2594, 21595,
                            2038, 21600, 2047, 21600, 2048, 21610, 2049, 21620, 2050, 21630, 2052, 21640,
                            2036, 21640, 2051, 21640, 1032, 9510, 1015, -1, 1016, -1, 1069, -1, 0, 0};

// The recipient list's columns: header key, built-in header, width.
struct Column {
  const char* key;
  const char16_t* header;
  int width;
};
// The order must be that of ColumnId below: InsertColumns uses one number both as the index into
// this table and as the column id that CellText switches on.
constexpr Column kColumns[] = {{"FtpListName", u"name", 90},
                               {"FtpListFAXNumber", u"fax number", 100},
                               {"FtpListCompany", u"company name", 80},
                               {"FtpListDepartment", u"section name", 80},
                               {"FtpListECM", u"ECM", 40},
                               {"FtpListIntTransMode", u"abroad", 40},
                               {"FtpListV34Mode", u"V34", 40}};
enum ColumnId { kColName, kColNumber, kColCompany, kColDepartment, kColEcm, kColAbroad, kColV34 };

// The dialog's own state, made in OnInit and deleted on WM_DESTROY. The block that args points to
// belongs to the caller and must outlive the dialog, since recipients and options are written
// straight into it.
struct SendTo {
  FaxSendToArgs* args = nullptr;
  HWND tooltip = nullptr;
  bool ready = false;  // the printer's and the driver's names were read
  WCHAR printer[MAX_PATH] = {};
  WCHAR driver[MAX_PATH] = {};
  // Holds ColumnId values. When the international column is left out it is 0, 1, 2, 3, 4, 6, so
  // position 5 shows V34.
  std::vector<int> columns;  // the column shown at each position
};

// The dialog keeps the caller's block in DWLP_USER (the device's
// abbreviated numbers are asked through it) and its own state beside it.
SendTo* StateOf(HWND dialog) { return reinterpret_cast<SendTo*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Steps through the caller's byte array by kRecipientSize, while OnDelete moves records by
// sizeof(FaxRecipient); the two sizes must be equal. The index is not checked here, so callers
// keep it below kMaxRecipients.
FaxRecipient* RecipientAt(const SendTo& d, int i) {
  return reinterpret_cast<FaxRecipient*>(d.args->recipients + size_t(i) * faxjob::kRecipientSize);
}
// The stored count is capped at the array's capacity: a count of 150 is taken as 100, so loops
// over the recipients stay inside the array.
int Count(const SendTo& d) { return std::min<int>(*d.args->count, int(kMaxRecipients)); }
// The fax options lie at the start of the job block. What is returned is a reference, so an
// assignment through it changes the caller's job at once.
FaxOptions& Options(const SendTo& d) { return *reinterpret_cast<FaxOptions*>(d.args->jobBlock); }
const DevOptionArea& Device(const SendTo& d) { return *static_cast<const DevOptionArea*>(d.args->devOptions); }
// Without a model table the international mode counts as offered.
bool InternationalOffered() { return !g_pModelTable || g_pModelTable->bFtpIntTransMode; }

// Stops at the first zero or after the given number of units, so a field filled to its end without
// a terminator is still read within its bounds.
std::u16string Field(const WCHAR* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string(text, n);
}
// The array is cleared first and at most N - 1 characters are copied, so the text stays
// terminated: an array of 81 keeps 80 characters and drops the rest.
template <size_t N>
void Store(WCHAR (&dst)[N], const std::u16string& text) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, text.data(), std::min(text.size(), N - 1) * sizeof(WCHAR));
}
std::u16string EditText(HWND dialog, int id) {
  WCHAR text[faxjob::kRecipientTextUnits] = {};
  GetDlgItemTextW(dialog, id, text, faxjob::kRecipientTextUnits);
  return text;
}

// A text of the model's display tables, or the built-in one.
std::u16string DisplayText(const char* section, const char* key, const char16_t* builtIn) {
  // An empty text in the tables counts as missing, so the built-in text is used for it too.
  const WCHAR* t = GetDispString(section, key);
  return t && t[0] ? std::u16string(t) : std::u16string(builtIn);
}

// The cover sheet cannot be chosen here on Vista and later, nor through a
// shared printer's client link when the model and the device spool EMF.
bool CoverSheetBlocked(const SendTo& d) {
  // AddTips tests the same conditions to explain the block in a tooltip, so a change here has to
  // be made there as well.
  if (IsVistaOrLater()) return true;
  return IsPrinterKeyAbsent(*d.args->printer) && g_pModelTable && g_pModelTable->bEMFSpool && Device(d).EMFSpool;
}

// ---- The list.

std::u16string CellText(const FaxRecipient& r, int column) {
  // Gives the text for the list's items and for DrawRow alike, so both show the same. The switches
  // are shown through the model's ON and OFF texts, and an unknown column gives an empty cell.
  switch (column) {
    case kColName: return Field(r.szName, 81);
    case kColNumber: return Field(r.szFaxNumber, 81);
    case kColCompany: return Field(r.szCompany, 81);
    case kColDepartment: return Field(r.szDepartment, 81);
    case kColEcm: return DisplayText("FtpECM", r.fgECM ? "FtpECMON" : "FtpECMOFF", r.fgECM ? u"ON" : u"OFF");
    case kColAbroad:
      return DisplayText("FtpIntTransMode", r.fgAbroad ? "FtpIntTransModeON" : "FtpIntTransModeOFF",
                         r.fgAbroad ? u"ON" : u"OFF");
    case kColV34: return DisplayText("FtpV34", r.fgV34 ? "FtpV34ModeON" : "FtpV34ModeOFF", r.fgV34 ? u"ON" : u"OFF");
    default: return {};
  }
}

void InsertRow(HWND dialog, const SendTo& d, int i, BYTE flag) {
  HWND list = Item(dialog, kList);
  const FaxRecipient& r = *RecipientAt(d, i);
  // Needs at least one entry in columns, so InsertColumns must have run before the first row is
  // added.
  std::u16string first = CellText(r, d.columns[0]);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = i;
  item.pszText = first.data();
  // The row's flag travels in the item's lParam. RowFlag reads it back when the phone-book library
  // has to be told about the rows already present.
  item.lParam = flag;
  // The insert sets the first column only; the others are set one by one on the row that the list
  // reports as inserted.
  const int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  for (size_t c = 1; c < d.columns.size(); ++c) {
    std::u16string text = CellText(r, d.columns[c]);
    LVITEMW sub{};
    sub.iSubItem = int(c);
    sub.pszText = text.data();
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
  }
}

int Rows(HWND dialog) { return int(SendMessageW(Item(dialog, kList), LVM_GETITEMCOUNT, 0, 0)); }
BYTE RowFlag(HWND dialog, int row) {
  // The item starts zeroed, so a row that the list cannot supply gives the flag 0.
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageW(Item(dialog, kList), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return BYTE(item.lParam);
}

void Rebuild(HWND dialog, const SendTo& d, const BYTE* flags) {
  // Rows and recipients share their index, so the list is emptied and filled again from the array
  // in order; without flags each row gets 0.
  SendMessageW(Item(dialog, kList), LVM_DELETEALLITEMS, 0, 0);
  for (int i = 0; i < Count(d); ++i) InsertRow(dialog, d, i, flags ? flags[i] : 0);
}

// ---- Control update.

void Update(HWND dialog, const SendTo& d) {
  // Derives the state of the buttons, the warning and the count line from what the controls and
  // the caller's blocks hold now. It keeps nothing between calls, so each handler that changes
  // something ends by calling it.
  const int rows = Rows(dialog);
  const BYTE* recipientPart = d.args->coverSheet + faxjob::cover::kCoverRecipient;
  // The warning needs all four conditions: cover sheet on, more than one recipient, and the cover
  // sheet record taking its recipient from the job with mode 0. With one row it is hidden; the
  // second row brings it up.
  const bool warn = Checked(dialog, kCoverOn) && rows > 1 && recipientPart[faxjob::cover::kRecipientUseJob] == 1 &&
                    recipientPart[faxjob::cover::kRecipientMode] == 0;
  ShowWindow(Item(dialog, kCoverWarning), warn ? SW_SHOW : SW_HIDE);
  // V34 brings ECM with it: the box is checked and locked. Clearing V34 only unlocks ECM and
  // leaves it checked until the user clears it.
  if (Checked(dialog, kV34)) {
    CheckDlgButton(dialog, kEcm, BST_CHECKED);
    EnableVisibleWindow(Item(dialog, kEcm), FALSE);
  } else {
    EnableVisibleWindow(Item(dialog, kEcm), TRUE);
  }
  const bool number = GetWindowTextLengthW(Item(dialog, kNumber)) > 0;
  const bool name = GetWindowTextLengthW(Item(dialog, kName)) > 0;
  // A number is enough to add a recipient, but the phone book also wants a name and the library
  // held by this dialog.
  EnableVisibleWindow(Item(dialog, kAdd), number);
  EnableVisibleWindow(Item(dialog, kToBook), HoldsFaxPhoneBook(dialog) && number && name);
  EnableVisibleWindow(Item(dialog, kDelete), SendMessageW(Item(dialog, kList), LVM_GETSELECTEDCOUNT, 0, 0) > 0);
  const bool cover = !CoverSheetBlocked(d);
  EnableVisibleWindow(Item(dialog, kCoverOn), cover);
  EnableVisibleWindow(Item(dialog, kCoverSettings), cover && Checked(dialog, kCoverOn));
  // A job without recipients cannot be confirmed, so OK waits for the first row.
  EnableVisibleWindow(Item(dialog, IDOK), rows > 0);
  const std::u16string label = DisplayText("Pop_FaxTransmission", "FtpListCurRec", u"Recipients:");
  // With three rows and the built-in label the line reads "Recipients: 3/100" followed by two
  // spaces.
  const std::u16string line = plat::CheckedFormatW(u"%s %d/%d  ", {label.c_str(), rows, int(kMaxRecipients)});
  SetDlgItemTextW(dialog, kCount, line.c_str());
  InvalidateRect(dialog, nullptr, FALSE);
}

// ---- Adding and removing.

// The number typed again when the printer asks for it: false when the user
// cancelled or typed another number (the focus then on the number edit).
bool Confirmed(HWND dialog, const SendTo& d, const std::u16string& name, const std::u16string& number) {
  // Only the device value 1 asks for the second entry; with any other value the number is accepted
  // as typed.
  if (Device(d).ConfirmFaxNumber != 1) return true;
  ConfirmFaxNumberArgs confirm{};
  Store(confirm.szName, name);
  Store(confirm.szNumber, number);
  if (MyDialogBox(g_hDlgResInst, dialog, kConfirmFaxNumberTemplate, ConfirmFaxNumberDlgProc,
                  reinterpret_cast<LPARAM>(&confirm)) != 1)
    return false;
  // The texts are compared character by character, so 03-1234 retyped as 031234 counts as a
  // different number.
  if (Field(confirm.szRetyped, 81) != number) {
    FocusDlgItem(dialog, kNumber);
    ShowModelMessageBox(dialog, 1, 542, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return false;
  }
  return true;
}

FaxRecipient Entered(HWND dialog) {
  // The record starts zeroed, and this dialog has no edits for company and department, so both
  // stay empty in a recipient entered by hand.
  FaxRecipient r{};
  Store(r.szName, EditText(dialog, kName));
  Store(r.szFaxNumber, EditText(dialog, kNumber));
  r.fgECM = Checked(dialog, kEcm) ? 1 : 0;
  r.fgAbroad = Checked(dialog, kAbroad) ? 1 : 0;
  r.fgV34 = Checked(dialog, kV34) ? 1 : 0;
  return r;
}

void OnAdd(HWND dialog, SendTo& d) {
  const std::u16string name = EditText(dialog, kName), number = EditText(dialog, kNumber);
  // The number is confirmed before the limits are tested, so a refusal for a full list or a
  // duplicate comes after the retyping.
  if (!Confirmed(dialog, d, name, number)) return;
  const FaxRecipient r = Entered(dialog);
  if (Count(d) >= int(kMaxRecipients)) {
    ShowModelMessageBox(dialog, 7, 538, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return;
  }
  // Only the number decides what a duplicate is. The same number under another name is refused,
  // while the same name with two numbers is accepted.
  for (int i = 0; i < Count(d); ++i)
    if (Field(RecipientAt(d, i)->szFaxNumber, 81) == Field(r.szFaxNumber, 81)) {
      ShowModelMessageBox(dialog, 1, 537, 0, MB_OK | MB_ICONWARNING, 0, 0);
      return;
    }
  // The new recipient goes behind the last one, in the record, the count and the list row alike,
  // so that row and array index stay equal.
  const int at = Count(d);
  *RecipientAt(d, at) = r;
  *d.args->count = WORD(at + 1);
  InsertRow(dialog, d, at, 0);
  // Only name and number are cleared; ECM, abroad and V34 keep their state for the next recipient.
  SetDlgItemTextW(dialog, kName, u"");
  SetDlgItemTextW(dialog, kNumber, u"");
  Update(dialog, d);
  // Clearing the number has disabled the Add button. A disabled control must not keep the focus,
  // or the keyboard would no longer work in the dialog.
  if (!IsWindowEnabled(Item(dialog, kAdd))) FocusDlgItem(dialog, kList);
}

void OnDelete(HWND dialog, SendTo& d) {
  if (ShowModelMessageBox(dialog, 5, 536, 0, MB_YESNO | MB_ICONQUESTION, 0, 0) != IDYES) return;
  HWND list = Item(dialog, kList);
  std::vector<int> chosen;
  // The search starts before the first row and goes on from each hit until -1 comes back. The rows
  // are collected first because deleting one shifts those below it.
  for (int i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); i >= 0;
       i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED)))
    chosen.push_back(i);
  std::sort(chosen.begin(), chosen.end());
  // Going from the highest row down keeps the remaining indexes valid: with rows 1 and 3 chosen,
  // removing 3 first leaves row 1 where it was.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    const int row = *it;
    if (row >= Count(d)) continue;
    SendMessageW(list, LVM_DELETEITEM, WPARAM(row), 0);
    const int n = Count(d);
    // The records behind the deleted one close up and the freed last slot is cleared. With five
    // recipients and row 3 deleted, one record moves from 4 to 3 and slot 4 is zeroed; for the
    // last row nothing moves.
    std::memmove(RecipientAt(d, row), RecipientAt(d, row + 1), size_t(n - row - 1) * sizeof(FaxRecipient));
    std::memset(RecipientAt(d, n - 1), 0, sizeof(FaxRecipient));
    *d.args->count = WORD(n - 1);
  }
  Update(dialog, d);
  if (!IsWindowEnabled(Item(dialog, kDelete))) FocusDlgItem(dialog, kList);
}

// What the phone-book library is told of this library and the printer's
// machine for a fill from the device's information.
struct DeviceInformation {
  char bytes[828];
};
DeviceInformation DeviceInformationBlock(const SendTo& d) {
  DeviceInformation info{};
  WCHAR self[MAX_PATH] = {};
  GetModuleFileNameW(g_hInstance, self, MAX_PATH);
  // Each conversion limit in this function is one byte less than its field: 259 of 260 here, 47 of
  // 48 for the machine and 519 of 520 for the path. The last byte of each field therefore keeps
  // the zero of the cleared block.
  WideCharToMultiByte(CP_ACP, 0, self, -1, info.bytes, 259, nullptr, nullptr);
  // The machine chosen for the device option "OpMachine", or one blank.
  std::u16string machine = u" ";
  for (int i = 0, n = DeviceOptionCount(g_pDeviceOptionTable); i < n; ++i) {
    const DeviceOptionEntry& e = g_pDeviceOptionTable[i];
    // The comparison ignores case and is bounded by the size of the key field. An entry with that
    // key but without values is passed over and the search goes on.
    if (strncasecmp(e.szKey, "OpMachine", sizeof e.szKey) != 0 || !e.pValues) continue;
    // An option whose index lies outside the selection array is treated as having its first value
    // chosen.
    const INT32 chosen = e.nIndex >= 0 && e.nIndex < kMaxDeviceOptions ? Device(d).DevOptionSel[e.nIndex] : 0;
    const FeatureOption* value = e.pValues;
    // The value list ends with an empty key, so a selection beyond the end stops there. With two
    // values and a selection of 5 the walk ends on the closing entry and the machine name becomes
    // empty, not blank.
    for (INT32 k = 0; value->szKey[0] && k < chosen && k < 4096; ++k) ++value;
    machine = value->szKey[0] ? Field(value->szName, 47) : std::u16string();
    break;
  }
  WideCharToMultiByte(CP_ACP, 0, machine.c_str(), -1, info.bytes + 260, 47, nullptr, nullptr);
  WCHAR maker[64] = {};
  GetCompanyName(maker, 64);
  std::u16string printer = d.printer;
  // Leading backslashes go, so \\server\fax becomes server\fax and adds no empty parts to the
  // path. A name made only of backslashes becomes empty, because the position is capped at the
  // length.
  printer.erase(0, std::min(printer.find_first_not_of(u'\\'), printer.size()));
  const std::u16string path = u"Software\\" + std::u16string(maker) + u"\\" + d.driver + u"\\" + printer + u"\\";
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, info.bytes + 308, 519, nullptr, nullptr);
  return info;
}

// Fills the list through the phone-book library: from the phone book, or
// from the device's information.
void FromLibrary(HWND dialog, SendTo& d, bool device) {
  // A full list is refused before the library is loaded, with the same message as in OnAdd.
  if (Count(d) >= int(kMaxRecipients)) {
    ShowModelMessageBox(dialog, 7, 538, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return;
  }
  HMODULE library = LoadFaxPhoneBookLibrary();
  if (!library) return;
  BYTE flags[kMaxRecipients] = {};
  // Collects the flags of the present rows, in array order, so the library gets them beside the
  // recipients. The unused entries stay 0.
  for (int i = 0; i < Count(d) && i < Rows(dialog); ++i) flags[i] = RowFlag(dialog, i);
  FaxModelInformation info = FaxModelInformationBlock();
  // The library works on a copy of the count, which is taken over only when it reports a change.
  // The recipients themselves are handed over in place.
  WORD count = WORD(Count(d));
  INT32 changed = 0;
  if (device) {
    using Fn = INT32 (*)(HWND, BYTE*, WORD*, BYTE*, FaxModelInformation*, DeviceInformation*);
    // The extra block is built only for the device's information. In both branches a library
    // without the wanted function leaves changed at 0, and the list stays as it is.
    DeviceInformation deviceInfo = DeviceInformationBlock(d);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(library, "AddFromDevInfo")))
      changed = fn(dialog, d.args->recipients, &count, flags, &info, &deviceInfo);
  } else {
    using Fn = INT32 (*)(HWND, BYTE*, WORD*, BYTE*, FaxModelInformation*);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(library, "AddFromPhoneBook")))
      changed = fn(dialog, d.args->recipients, &count, flags, &info);
  }
  if (changed) {
    *d.args->count = std::min<WORD>(count, WORD(kMaxRecipients));
    // The array may have changed anywhere, so the rows are built anew, now with the flags that the
    // library left.
    Rebuild(dialog, d, flags);
  }
  // The library is released only after its function has returned; what follows uses the caller's
  // array and the list alone.
  FreeLibrary(library);
  Update(dialog, d);
  if (!device && !IsWindowEnabled(Item(dialog, kFromBook))) FocusDlgItem(dialog, kList);
}

void OnToBook(HWND dialog, SendTo& d) {
  const std::u16string name = EditText(dialog, kName), number = EditText(dialog, kNumber);
  // The number is confirmed just as for Add, but the entry goes to the phone book only; the
  // recipient list and the edits stay as they are.
  if (!Confirmed(dialog, d, name, number)) return;
  FaxRecipient entry = Entered(dialog);
  bool stored = false;
  if (HMODULE library = LoadFaxPhoneBookLibrary()) {
    using Fn = INT32 (*)(INT32*, FaxRecipient*);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(library, "RegistToPhoneBook"))) {
      INT32 one = 1;
      stored = fn(&one, &entry) != 0;
    }
    FreeLibrary(library);
  }
  // Message 535 covers every failure alike: the library is missing, it lacks the function, or the
  // function answered 0.
  ShowModelMessageBox(dialog, 8, stored ? 534 : 535, 0, MB_OK | MB_ICONINFORMATION, 0, 0);
  Update(dialog, d);
  if (!IsWindowEnabled(Item(dialog, kToBook))) FocusDlgItem(dialog, kList);
}

void OnCoverSettings(HWND dialog, SendTo& d) {
  if (!ReadPrinterName(*d.args->printer, d.printer, MAX_PATH) ||
      !GetPrinterDriverName(*d.args->printer, d.driver, nullptr))
    return;
  // The cover sheet dialog edits the caller's record in place, so a copy is kept and put back
  // unless the answer is 1.
  std::vector<BYTE> copy(d.args->coverSheet, d.args->coverSheet + faxjob::kCoverSheetSize);
  const INT32 r = FaxCoverSheet_PopupDialog(dialog, d.printer, d.driver, TRUE, d.args->coverSheet, d.args->oemdev,
                                            Count(d), d.args->recipients, nullptr);
  if (r != 1) std::memcpy(d.args->coverSheet, copy.data(), copy.size());
  Update(dialog, d);
}

void OnModeDetails(HWND dialog, SendTo& d) {
  // Here the dialog works on the copy, and the job's options are replaced only after the answer 1.
  FaxOptions copy = Options(d);
  if (MyDialogBox(g_hDlgResInst, dialog, kFaxModeDetailsTemplate, FaxModeDetailsDlgProc,
                  reinterpret_cast<LPARAM>(&copy)) == 1)
    Options(d) = copy;
}

void OnDefault(HWND dialog, SendTo& d) {
  SetDlgItemTextW(dialog, kName, u"");
  SetDlgItemTextW(dialog, kNumber, u"");
  CheckDlgButton(dialog, kEcm, BST_CHECKED);
  CheckDlgButton(dialog, kAbroad, BST_UNCHECKED);
  CheckDlgButton(dialog, kV34, BST_CHECKED);
  CheckDlgButton(dialog, kCoverOn, BST_UNCHECKED);
  // Setting a check box from code sends no click, so the handler of kCoverOn does not run and the
  // job's option has to be cleared here.
  Options(d).fgFaxCoverSheet = 0;
  // The recipients already in the list are kept; Default resets only the entry fields, the
  // switches and the cover sheet.
  Update(dialog, d);
  FocusDlgItem(dialog, kDefault);
}

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// OK: with timer send, the date the fax goes is confirmed first (today, or
// tomorrow when the send time is not later than now).
void OnOk(HWND dialog, SendTo& d) {
  const FaxOptions& o = Options(d);
  if (!o.fgTimerSend) {
    // The recipients and options are already in the caller's blocks, so OK has nothing left to
    // copy.
    EndDialog(dialog, 1);
    return;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  int year = now.wYear, month = now.wMonth, day = now.wDay;
  // A send time equal to the current minute counts as passed: at 14:30 a job for 14:30 goes
  // tomorrow and one for 14:31 goes today.
  if (o.bySendHour < now.wHour || (o.bySendHour == now.wHour && now.wMinute >= o.bySendMinute)) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = month == 2 && IsLeapYear(year) ? 29 : kDays[(month - 1) % 12];
    // The step to the next day carries over month and year: 28 February becomes the 29th in 2024
    // but 1 March in 2023, and 31 December 2024 becomes 1 January 2025.
    if (day < last) {
      ++day;
    } else {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
  }
  WCHAR caption[kMessageSlotUnits] = {}, format[kMessageSlotUnits] = {};
  GetModelMessageText(540, caption, kMessageSlotUnits);
  GetModelMessageText(541, format, kMessageSlotUnits);
  // The format comes from the model data: only the checking formatter applies it.
  const std::u16string text =
      plat::CheckedFormatW(format, {year, month, day, int(o.bySendHour), int(o.bySendMinute)}).substr(0, 289);
  // Cancel in this question returns to the send-to dialog, where the time can still be changed.
  if (MessageBoxW(dialog, text.c_str(), caption, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) EndDialog(dialog, 1);
}

// ---- Start.

void InsertColumns(HWND dialog, SendTo& d) {
  HWND list = Item(dialog, kList);
  int at = 0;
  for (int c = 0; c < int(std::size(kColumns)); ++c) {
    // The skipped column leaves no gap: the position counts only the inserted columns, so V34
    // moves from 6 to 5.
    if (c == kColAbroad && !InternationalOffered()) continue;
    std::u16string header = DisplayText("FtpRecipentList", kColumns[c].key, kColumns[c].header);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = kColumns[c].width;
    col.pszText = header.data();
    col.iSubItem = at;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(at), reinterpret_cast<LPARAM>(&col));
    // Records which column stands at this position; InsertRow and DrawRow find the cell texts
    // through it.
    d.columns.push_back(c);
    ++at;
  }
}

void AddTips(HWND dialog, SendTo& d) {
  d.tooltip = CreateTooltipWindow(dialog);
  CreateToolWindows(dialog);
  AddToolChipTip(Item(dialog, kCoverWarning), d.tooltip, 324);
  std::u16string stop;
  // The reasons are tested in the order of CoverSheetBlocked, so the tip names the reason that
  // applies first.
  if (IsVistaOrLater()) {
    if (const WCHAR* t = GetModelMessage(kToolChipStr, 310)) stop = t;
  } else if (IsPrinterKeyAbsent(*d.args->printer) && g_pModelTable && g_pModelTable->bEMFSpool &&
             Device(d).EMFSpool) {
    const WCHAR* first = GetModelMessage(kToolChipStr, 1);
    const WCHAR* second = GetModelMessage(kToolChipStr, 304);
    std::u16string head = first ? first : u"";
    // The last two characters of the first message are cut before the second is joined on a new
    // line; a text shorter than two characters becomes empty.
    head.resize(head.size() >= 2 ? head.size() - 2 : 0);
    stop = head + u"\n" + (second ? second : u"");
  }
  // Without a reason the text is empty and the stop icon's place gets no tip.
  if (!stop.empty()) {
    RECT r{};
    GetClientRect(Item(dialog, kCoverStop), &r);
    AddToolTip(Item(dialog, kCoverStop), d.tooltip, stop.data(), &r);
  }
}

BOOL OnInit(HWND dialog, FaxSendToArgs* args) {
  // Every pointer is needed by later handlers, which use them without a check, so an incomplete
  // block closes the dialog with 2 before any state is made.
  if (!args || !args->count || !args->recipients || !args->coverSheet || !args->jobBlock || !args->printer ||
      !args->oemdev || !args->devOptions) {
    EndDialog(dialog, 2);
    return TRUE;
  }
  auto* d = new SendTo;
  d->args = args;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(args));
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  d->ready = ReadPrinterName(*args->printer, d->printer, MAX_PATH) && GetPrinterDriverName(*args->printer, d->driver, nullptr);
  // Without the printer's and driver's names the state exists but nothing is set up. The dialog
  // stays open, and the dialog procedure then answers no command but Cancel.
  if (!d->ready) return TRUE;
  // The record is looked up by printer and driver name, so it can be read only after both are
  // known.
  ReadFaxCoverSheetRecord(d->printer, d->driver, args->coverSheet);
  DispHint(dialog, nullptr, kTemplate, FALSE);
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Pop_FaxTransmission")) ReplaceDlgDispString(dialog, table);
  AddTips(dialog, *d);
  // 80 characters fit the record's 81-unit field with its terminator.
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, 80, 0);
  SendDlgItemMessageW(dialog, kNumber, EM_LIMITTEXT, 38, 0);
  CheckDlgButton(dialog, kEcm, BST_CHECKED);
  CheckDlgButton(dialog, kAbroad, BST_UNCHECKED);
  CheckDlgButton(dialog, kV34, BST_CHECKED);
  CheckDlgButton(dialog, kCoverOn, Options(*d).fgFaxCoverSheet ? BST_CHECKED : BST_UNCHECKED);
  // The columns come before any row, because InsertRow and DrawRow rely on the positions recorded
  // here.
  InsertColumns(dialog, *d);
  *args->count = 0;
  // Each opening starts with an empty list: the count and all the records of the caller's array
  // are cleared.
  std::memset(args->recipients, 0, faxjob::kRecipientArraySize);
  // When the phone book cannot be taken, its three buttons are turned off. Update does not touch
  // kFromBook and kFromDevice, and it enables kToBook only while the phone book is held.
  if (!TakeFaxPhoneBook(dialog))
    for (int id : {kFromBook, kToBook, kFromDevice}) EnableWindow(Item(dialog, id), FALSE);
  Update(dialog, *d);
  ShowWindow(Item(dialog, kAbroad), InternationalOffered() ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(dialog, kFromDevice), g_pModelTable && g_pModelTable->bAddDevInfoToRec ? SW_SHOW : SW_HIDE);
  CenterWindowOnDesktop(dialog);
  return TRUE;
}

// ---- Drawing.

void DrawRow(HWND dialog, const SendTo& d, const DRAWITEMSTRUCT* item) {
  HWND list = item->hwndItem;
  const int row = int(item->itemID);
  // The list and the array change one after the other, so a row may be drawn without a recipient
  // behind it. An item id of -1 is turned away here too.
  if (row < 0 || row >= Count(d)) return;
  const bool selected = item->itemState & ODS_SELECTED;
  HDC dc = item->hDC;
  FillRect(dc, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  int left = item->rcItem.left;
  for (size_t c = 0; c < d.columns.size(); ++c) {
    // The width is asked for at each drawing, so the cells follow a column that the user has
    // resized.
    const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
    // Two units stay free on either side. With widths 90 and 100 and a row starting at 0, the
    // second cell runs from 92 to 188.
    RECT cell{left + 2, item->rcItem.top, left + width - 2, item->rcItem.bottom};
    const std::u16string text = CellText(*RecipientAt(d, row), d.columns[c]);
    DrawTextW(dc, text.c_str(), int(text.size()), &cell,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    left += width;
  }
  if ((item->itemState & ODS_FOCUS) && GetFocus() == list) DrawFocusRect(dc, &item->rcItem);
  (void)dialog;
}

BOOL OnDrawItem(HWND dialog, const SendTo& d, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case 1015: DrawHintIcon(dialog, item); return TRUE;
    case kCoverPicture: DrawFaxCoverPicture(item, Options(d).fgFaxCoverSheet != 0); return TRUE;
    case kAdd:
    case kFromBook:
    case kToBook:
    case kFromDevice: {
      // Each button has one icon for its enabled and one for its disabled state; the button's own
      // caption is drawn with it.
      static const struct {
        int id;
        UINT icon, disabled;
      } kIcons[] = {{kAdd, 148, 149}, {kFromBook, 150, 147}, {kToBook, 152, 151}, {kFromDevice, 154, 155}};
      for (const auto& i : kIcons)
        if (i.id == int(item->CtlID)) {
          WCHAR text[64] = {};
          GetWindowTextW(item->hwndItem, text, 64);
          DrawFaxIconButton(item, i.icon, i.disabled, text);
        }
      return TRUE;
    }
    case kList: DrawRow(dialog, d, item); return TRUE;
    case kCoverStop:
    case kCoverWarning:
      // Both show the stop icon's pictures; the cover sheet's only while it
      // cannot be chosen.
      if (item->CtlID == UINT(kCoverWarning) || CoverSheetBlocked(d))
        if (const StopIconRow* row = FindStopIconRow(StopIconTable, kCoverStop))
          DrawStopIconBitmap(dialog, item, *row);
      // Reported as drawn even when no picture was needed, so an unblocked cover sheet simply
      // leaves the place empty.
      return TRUE;
    default: return FALSE;
  }
}

BOOL OnCommand(HWND dialog, SendTo& d, int id, int code) {
  switch (id) {
    case IDOK: OnOk(dialog, d); return TRUE;
    case IDCANCEL: EndDialog(dialog, 2); return TRUE;
    case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 21500); return TRUE;
    case kAdd: OnAdd(dialog, d); return TRUE;
    case kDelete: OnDelete(dialog, d); return TRUE;
    case kFromBook: FromLibrary(dialog, d, false); return TRUE;
    case kFromDevice: FromLibrary(dialog, d, true); return TRUE;
    case kToBook: OnToBook(dialog, d); return TRUE;
    case kCoverOn:
      // The option is written to the job at the click, and Update then opens or closes the
      // settings button and the warning to match.
      Options(d).fgFaxCoverSheet = Checked(dialog, kCoverOn) ? 1 : 0;
      Update(dialog, d);
      return TRUE;
    case kCoverSettings: OnCoverSettings(dialog, d); return TRUE;
    case kModeDetails: OnModeDetails(dialog, d); return TRUE;
    case kDefault: OnDefault(dialog, d); return TRUE;
    case kEcm:
    case kAbroad:
    case kV34: Update(dialog, d); return TRUE;
    case kName:
      if (code == EN_UPDATE) Update(dialog, d);
      return TRUE;
    case kNumber:
      if (code == EN_UPDATE) {
        // The text is filtered before Update looks at its length, so the buttons go by the
        // filtered number.
        FilterFaxNumberText(dialog, kNumber);
        Update(dialog, d);
      } else if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
        DispHint(dialog, nullptr, kTemplate, FALSE);
      }
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK FaxSendToDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's hook sees every message first, WM_INITDIALOG included; what it handles does not
  // reach the code below.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<FaxSendToArgs*>(lParam));
  SendTo* d = StateOf(dialog);
  // Messages that arrive before OnInit has stored the state, or after WM_DESTROY has cleared it,
  // find none and are left to the default handling.
  if (!d) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // In a dialog that could not be set up, commands are swallowed and only Cancel closes it.
      if (!d->ready) {
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 2);
        return TRUE;
      }
      return OnCommand(dialog, *d, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // A change of selection in the list arrives here, and Update turns the Delete button on or
      // off with it.
      if (d->ready && header && header->idFrom == UINT_PTR(kList) && header->code == UINT(LVN_ITEMCHANGED))
        Update(dialog, *d);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item && d->ready ? OnDrawItem(dialog, *d, item) : FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // The phone book taken in OnInit is given back here. The stored pointers are cleared before
      // the state is deleted, so a later message of the closing window finds no state instead of a
      // freed one.
      ReleaseFaxPhoneBook(dialog);
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace
#endif

ZEMRA_EXPORT INT Popup_FaxSendToDlg(faxjob::FaxSendToArgs* args) {
  // The same answer as for Cancel, so a caller treats a dialog that could not be shown like one
  // that was cancelled.
  constexpr INT kClosed = 2;
#if defined(KIT_S)
  if (!args || !args->count || !args->recipients || !args->coverSheet || !args->jobBlock || !args->printer ||
      !args->oemdev || !args->devOptions)
    return kClosed;
  // The dialog is owned by the window active at the call. The answer is 1 after OK and 2 after
  // Cancel.
  return MyDialogBox(g_hDlgResInst, GetActiveWindow(), kTemplate, FaxSendToDlgProc, reinterpret_cast<LPARAM>(args));
#else
  (void)args;
  return kClosed;
#endif
}
