// The dialog windows that ask for the job's credentials: the sheet's User
// Settings dialog (template 132), the secure-print User Setting popup (199),
// the user authentication dialog (2171) and its authentication server dialog
// (2178). Passwords are held only in the password edits and in buffers that
// are wiped; the settings keep them enciphered.
#include "devtalk/credential_dialogs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_talk_pages.h"
#include "devtalk/print_popups.h"
#include "dialogs/stamp_lists.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/preset_sheet.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "settings/combo_item_tips.h"
#include "settings/device_library.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"

namespace {

using namespace credential_offsets;

BYTE* Bytes(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }

// A control's text, at most UNITS characters (terminated).
std::u16string ItemText(HWND dialog, int id, int units) {
  // GetDlgItemTextW counts the terminator, so UNITS + 1 lets exactly UNITS characters through and
  // cuts a longer text.
  std::vector<WCHAR> text(size_t(units) + 1, 0);
  GetDlgItemTextW(dialog, id, text.data(), units + 1);
  std::u16string out(text.data());
  cipher::Cleanse(text.data(), text.size() * sizeof(WCHAR));
  return out;
}

// A password edit's text into OUT (UNITS characters and a terminator); the
// caller wipes OUT.
void PasswordText(HWND dialog, int id, WCHAR* out, int units) {
  // OUT must have room for UNITS + 1 characters: a call with 73 needs a WCHAR[74]. Clearing the
  // whole of it first leaves zeros behind a short password, which lets TakeDefaults compare two
  // such buffers with one memcmp.
  std::memset(out, 0, (size_t(units) + 1) * sizeof(WCHAR));
  GetDlgItemTextW(dialog, id, out, units + 1);
  out[units] = 0;
}

// Clears an edit that may have shown a password.
void ClearEdit(HWND dialog, int id) { SetDlgItemTextW(dialog, id, u""); }

// An ID the dialog lacks is passed over, so one list can serve templates that do not hold every
// control.
void Enable(HWND dialog, std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (HWND w = GetDlgItem(dialog, id)) EnableWindow(w, on ? TRUE : FALSE);
}
void Show(HWND dialog, std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (HWND w = GetDlgItem(dialog, id)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

void SetTexts(HWND dialog, const char* section) {
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* t = FindDispStringTable(section)) ReplaceDlgDispString(dialog, t);
}

// The wide text field of CHARS characters at AT, cleared, then the text.
void StoreWideField(BYTE* p, size_t at, size_t chars, const std::u16string& text) {
  // The field takes CHARS + 1 characters in the settings, so 16 characters fill 34 bytes and 30
  // fill 62. The copy stops at CHARS, which keeps the last character zero as the terminator
  // however long TEXT is.
  std::memset(p + at, 0, (chars + 1) * sizeof(WCHAR));
  std::memcpy(p + at, text.data(), std::min(text.size(), chars) * sizeof(WCHAR));
}
std::u16string WideField(const OEMDEV* s, size_t at, size_t chars) {
  std::u16string out;
  const BYTE* p = reinterpret_cast<const BYTE*>(s) + at;
  // Reading ends at the first zero or after CHARS characters, so a field without a terminator is
  // not read past its end. Each character is copied out by memcpy because the byte offset need not
  // be aligned for a WCHAR.
  for (size_t i = 0; i < chars; ++i) {
    WCHAR c = 0;
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    out += c;
  }
  return out;
}

// Enciphers PASSWORD (through code page 1252, at most maxBytes bytes, in a
// buffer of bufferBytes) into the field of WIDTH bytes at AT: the bytes are
// copied into the cleared field only when the cipher answers a length; the
// length is stored in any case.
void StorePassword(HANDLE printer, BYTE* p, size_t at, size_t width, size_t lengthAt, const WCHAR* password,
                   int maxBytes, DWORD bufferBytes) {
  // The cipher's length goes to lengthAt, apart from the bytes at AT. OpenPassword needs the pair,
  // so code that copies or clears one has to treat the other the same way.
  StoreField<INT16>(p, lengthAt, INT16(StoreEncipheredPassword(printer, password, maxBytes, bufferBytes, p + at, width)));
}

// The stored password of the field at AT (length at lengthAt, WIDTH bytes),
// deciphered into OUT (from code page 1252, UNITS characters).
void OpenPassword(HANDLE printer, const OEMDEV* s, size_t at, size_t lengthAt, size_t width, WCHAR* out, int units) {
  std::memset(out, 0, (size_t(units) + 1) * sizeof(WCHAR));
  const BYTE* p = reinterpret_cast<const BYTE*>(s);
  // The clear text is first opened into a buffer as wide as the field, one character for each
  // byte, and only then cut to what the caller asked for.
  std::vector<WCHAR> clear(width, 0);
  DecryptCopyPassword(printer, p + at, LoadField<INT16>(p, lengthAt), DWORD(width), clear.data());
  // Three things end the copy: UNITS, WIDTH and the first zero. With a width of 73 and 72 units at
  // most 72 characters are copied and out[72] keeps the zero from the memset; with 8 units a
  // longer password is shown by its first eight characters only.
  for (size_t i = 0; i < size_t(units) && i < width && clear[i]; ++i) out[i] = clear[i];
  cipher::Cleanse(clear.data(), clear.size() * sizeof(WCHAR));
}

// Shows a password (deciphered from the settings) in an edit; the buffer is
// wiped.
void ShowStoredPassword(HWND dialog, int id, HANDLE printer, const OEMDEV* s, size_t at, size_t lengthAt,
                        size_t width, int units) {
  std::vector<WCHAR> text(size_t(units) + 1, 0);
  OpenPassword(printer, s, at, lengthAt, width, text.data(), units);
  SetDlgItemTextW(dialog, id, text.data());
  cipher::Cleanse(text.data(), text.size() * sizeof(WCHAR));
}

const ModelTable* Model() { return g_pModelTable; }
// Hard security counts only when both the model table offers it and the device options have it
// switched on; a missing table or missing options mean off.
bool HardSecurity(const DevOptionArea* area) {
  const ModelTable* mt = Model();
  return mt && mt->bHardSecurityMode && area && area->HardSecurityMode;
}

// The driver's name, a blank and the dialog's caption (the first row of its
// display table, else the template's own).
std::u16string DriverCaption(HWND dialog, HANDLE printer, const char* section) {
  WCHAR driver[260] = {};
  GetPrinterDriverName(printer, driver, nullptr);
  // Ends the name in any case, also when it fills the whole buffer.
  driver[259] = 0;
  WCHAR caption[48] = {};
  const DlgDispString* t = FindDispStringTable(section);
  // A table whose first row has control ID 0 holds no rows. Copying 47 of the 48 characters leaves
  // the zero at the end of the caption.
  if (t && t[0].nCtrlId[0] != 0) std::memcpy(caption, t[0].szText, 47 * sizeof(WCHAR));
  // Reached when there is no table, no row or an empty text; the window then still carries the
  // caption to fall back on.
  if (!caption[0]) GetWindowTextW(dialog, caption, 48);
  return std::u16string(driver) + u" " + caption;
}

// ---------------------------------------------------------------------------
// What the four dialogs handle alike: their owner-drawn icons, help on a
// control (WM_HELP, WM_CONTEXTMENU) through the dialog's help table, and the
// Help button, which runs the text-fit diagnostic while it is on.

// A text the diagnostic checks: a control of a kind, or (kFitComboItems)
// every item of a combo box under a label.
enum FitKind : int { kFitButton = 1, kFitStatic = 2, kFitRadio = kClipAutoRadio, kFitComboItems = -1 };
// LABEL is used for kFitComboItems alone, where it names the combo box whose items are tested one
// by one; the other kinds leave it null.
struct FitCheck {
  int id;
  int kind;
  const char16_t* label = nullptr;
};

// One constant record for each dialog, handed to HandleSharedMessage with each message. It only
// points at the tables, so these must have static storage.
struct DialogTraits {
  const DWORD* helpTable;  // control and context pairs, ended by 0; context -1: no help
  DWORD helpTopic;         // the Help button's context
  const char16_t* fitName;
  std::span<const FitCheck> fit;
};

// The two banner calls bracket the dialog's results, TRUE opening and FALSE closing them. MODE is
// the non-zero answer of IsClipTestOn and goes to each test unchanged.
void RunFitCheck(HWND dialog, const DialogTraits& t, DWORD mode) {
  ClipTestBanner(t.fitName, TRUE);
  for (const FitCheck& c : t.fit) {
    if (c.kind == kFitComboItems) ClipTestComboItems(dialog, c.id, c.label, 0, mode);
    else ClipTestControl(dialog, c.id, c.kind, mode);
  }
  ClipTestBanner(t.fitName, FALSE);
}

// Handles the shared messages; true when MESSAGE was one of them.
bool HandleSharedMessage(HWND dialog, const DialogTraits& t, HANDLE printer, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  // A dialog procedure calls this before its own switch and returns TRUE at once when the answer
  // is true. WM_DRAWITEM and WM_COMMAND come back as false unless the control is one of the shared
  // ones, so the dialog can still handle its own.
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return false;
      if (item->CtlID == 1015 || item->CtlID == 2228) {
        DrawHintIcon(dialog, item);
        return true;
      }
      // The stop icons are recognised by their rows in StopIconTable, not by a list of IDs here,
      // so a new row is drawn without a change to this function.
      if (FindStopIconRow(StopIconTable, INT32(item->CtlID))) {
        ReqDrawStopInfoIcon(dialog, INT32(item->CtlID), item, StopIconTable);
        return true;
      }
      return false;
    }
    case WM_HELP:
      // Help is asked for on the control that has the focus or was clicked, and the table of pairs
      // turns its ID into a topic. A null lParam shows nothing but still counts as handled.
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(t.helpTable));
      return true;
    case WM_CONTEXTMENU:
      ShowDriverHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(t.helpTable));
      return true;
    case WM_COMMAND:
      // Control 9 is the Help button. Any other control or notification goes back to the dialog's
      // own WM_COMMAND code.
      if (LOWORD(wParam) != 9 || HIWORD(wParam) != BN_CLICKED) return false;
      if (const DWORD mode = IsClipTestOn(printer)) RunFitCheck(dialog, t, mode);
      else ShowDriverHelp(dialog, HELP_CONTEXT, t.helpTopic);
      return true;
    default: return false;
  }
}

// At the opening: the icons' tooltip windows, the dialog's tooltip window
// and the icons' places; on a sheet, the constraint pass over the dialog
// (which shows the stop and information icons with their tips).
void StartIcons(HWND dialog, bool onSheet) {
  CreateToolWindows(dialog);
  CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  // The pass works on an open sheet's settings, so the popups, which have no page, open with
  // onSheet false and leave it out.
  if (onSheet) DoConstraints(0, dialog, nullptr, 0, -1);
}

constexpr DWORD kNoHelp = DWORD(-1);

// The User Settings dialog and the secure-print popup share their controls.
constexpr DWORD kUserSettingsHelp[] = {1576, 1340, 1394, 1350, 1424, 1350, 1395, 1350, 1340, 1360, 2027, 1360,
                                       1422, 1360, 1415, 1370, 1396, 1380, 1421, 1380, 2119, 1380, 1341, 1390,
                                       1419, 1390, 1397, 1390, 1032, 9510, 1015, kNoHelp, 1016, kNoHelp, 1069,
                                       kNoHelp, 0, 0};
constexpr FitCheck kUserSettingsFit[] = {{1576, kFitStatic}, {1394, kFitStatic}, {1395, kFitStatic},
                                         {1340, kFitStatic}, {1422, kFitStatic}, {1415, kFitStatic},
                                         {1396, kFitStatic}, {2119, kFitStatic}, {1341, kFitStatic},
                                         {1397, kFitStatic}, {IDOK, kFitButton}, {IDCANCEL, kFitButton},
                                         {1032, kFitButton}, {9, kFitButton}};
// The entries of the list above without 1396, 2119, 1341 and 1397, the texts inside the document
// box group; the group's own caption 1415 is still tested.
constexpr FitCheck kSecurePopupFit[] = {{1576, kFitStatic}, {1394, kFitStatic}, {1395, kFitStatic},
                                        {1340, kFitStatic}, {1422, kFitStatic}, {1415, kFitStatic},
                                        {IDOK, kFitButton}, {IDCANCEL, kFitButton}, {1032, kFitButton},
                                        {9, kFitButton}};
// Pairs of control ID and help topic. A label and its edit mostly share one topic, as 1873 and
// 1874 share 13120, so help on either opens the same text.
constexpr DWORD kUserAuthHelp[] = {2171, 13002, 2172, 13012, 1871, 13100, 1872, 13110, 1873, 13120, 1874, 13120,
                                   2173, 13130, 2028, 13130, 2174, 13132, 2175, 13032, 1876, 13150, 1870, 13150,
                                   2176, 13160, 2029, 13160, 2177, 13180, 0,    0};
constexpr FitCheck kUserAuthFit[] = {{2172, kFitStatic}, {1871, kFitRadio},   {1872, kFitRadio},
                                     {1873, kFitStatic}, {2173, kFitStatic},  {2174, kFitButton},
                                     {2175, kFitStatic}, {1876, kFitStatic},  {2176, kFitStatic},
                                     {2177, kFitButton}, {IDOK, kFitButton},  {IDCANCEL, kFitButton},
                                     {9, kFitButton}};
constexpr DWORD kAuthServerHelp[] = {2178, 13200, 2179, 13210, 2180, 13210, 2181, 13220, 2182, 13220,
                                     2183, 13230, 2184, 13230, 2185, 13240, 2186, 13240, 0,    0};
constexpr FitCheck kAuthServerFit[] = {{2179, kFitStatic},
                                       {2180, kFitComboItems, u"ServerSetting Combo"},
                                       {2181, kFitStatic},
                                       {2183, kFitStatic},
                                       {2185, kFitStatic},
                                       {IDOK, kFitButton},
                                       {IDCANCEL, kFitButton},
                                       {9, kFitButton}};

constexpr DialogTraits kUserSettingsTraits{kUserSettingsHelp, 1291, u"User Settings Dialog", kUserSettingsFit};
// The popup shares the help table, the topic and the banner name of the User Settings dialog; only
// its list of texts to test is its own.
constexpr DialogTraits kSecurePopupTraits{kUserSettingsHelp, 1291, u"User Settings Dialog", kSecurePopupFit};
constexpr DialogTraits kUserAuthTraits{kUserAuthHelp, 13002, u"User Authentication/Account Track Dialog",
                                       kUserAuthFit};
constexpr DialogTraits kAuthServerTraits{kAuthServerHelp, 13200, u"User Authentication Server Settings Dialog",
                                         kAuthServerFit};

// ---------------------------------------------------------------------------
// User Settings (132) over the sheet's settings.

namespace user_settings {

constexpr int kGroupSecure = 1576, kId = 1424, kPassword = 2027, kGroupBox = 1415, kFileName = 1421,
              kBoxNumberEdit = 1419, kDefault = 1032;

// What the settings, the model and the device options say at one moment. FactsOf builds it anew
// for each use, so keep no copy across a change of the settings.
struct Facts {
  bool boxSave, popupAtPrint, hard, passwordElsewhere, secure, box;
};

Facts FactsOf(const void* page) {
  const ModelTable* mt = Model();
  const DevOptionArea* area = GetSheetDevOptions(page);
  const OEMDEV* s = GetSheetDocSettings(page);
  // Without settings the method reads as 0, which is neither secure print nor a box method, so
  // both flags stay false.
  const BYTE method = s ? reinterpret_cast<const BYTE*>(s)[kOutputMethod] : 0;
  Facts f{};
  f.boxSave = mt && mt->bBoxSave;
  // popupAtPrint needs the model's flag and the device option together, while passwordElsewhere
  // below takes the device option alone or hard security.
  f.popupAtPrint = mt && mt->bPopupUserSettingDlg && area && area->PopupUserSettingDlg;
  f.hard = HardSecurity(area);
  f.passwordElsewhere = f.hard || (area && area->PopupUserSettingDlg);
  // Output method 3 sets secure, 7 and 8 set box, and any other value sets neither. The two flags
  // are therefore never true together, which the branches in Update, CheckEntries and Store build
  // on.
  f.secure = method == 3;
  f.box = method == 7 || method == 8;
  return f;
}

void Fill(HWND dialog, const void* page) {
  const OEMDEV* s = GetSheetDocSettings(page);
  if (!s) return;
  const Facts f = FactsOf(page);
  SetDlgItemTextW(dialog, kId, WideField(s, kSecurePrintId, 16).c_str());
  // When the credentials are asked for at print time the password edit stays empty; otherwise the
  // stored one is deciphered into it.
  if (f.popupAtPrint) ClearEdit(dialog, kPassword);
  else ShowStoredPassword(dialog, kPassword, GetSheetPrinterHandle(page), s, kSecurePrintPass, kSecurePrintPassLength,
                          73, 72);
  SetDlgItemTextW(dialog, kFileName, WideField(s, kBoxFileName, 30).c_str());
  SetDlgItemTextW(dialog, kBoxNumberEdit, WideField(s, kBoxNumber, 16).c_str());
}

// Works from a clean start: both groups are switched on, then each rule can only take controls
// away, with one guarded exception for the hard security models. The later a rule stands, the more
// it overrides, so the order matters.
void Update(HWND dialog, const void* page) {
  const Facts f = FactsOf(page);
  const DevOptionArea* area = GetSheetDevOptions(page);
  bool secureGroupOff = false;
  Enable(dialog, {kGroupSecure, 1394, 1395, 1340, 1422, kId, kPassword}, true);
  Enable(dialog, {kGroupBox, 1396, 1341, 1397, kFileName, 2119, kBoxNumberEdit}, true);
  // With box support, method 3 leaves only the secure group on, 7 or 8 only the box group, and any
  // other method both. Without box support the box group is always off and the secure group stays
  // on, even for methods 7 and 8.
  if (f.secure || !f.boxSave) {
    Enable(dialog, {kGroupBox, 1396, 1341, 1397, kFileName, 2119, kBoxNumberEdit}, false);
  } else if (f.box) {
    Enable(dialog, {kGroupSecure, 1394, 1395, 1340, 1422, kId, kPassword}, false);
    secureGroupOff = true;
  }
  if (f.popupAtPrint) Enable(dialog, {1340, kPassword, 1422}, false);
  const ModelTable* mt = Model();
  if (mt && mt->bHardSecurityMode) {
    // On such a model the three password controls follow the device option. The tests on
    // secureGroupOff and popupAtPrint keep the enabling branch from undoing what the rules above
    // have just switched off.
    if (area && area->HardSecurityMode) Enable(dialog, {kPassword, 1340, 1422}, false);
    else if (!secureGroupOff && !f.popupAtPrint)
      for (int id : {kPassword, 1340, 1422}) EnableVisibleWindow(GetDlgItem(dialog, id), TRUE);
  }
  // Stands last so that a locked sheet wins over all rules before it. OK, Cancel and Help are not
  // in the list, so the dialog can still be closed.
  if (!IsSheetChangeAllowed(page))
    Enable(dialog, {1576, 1394, 1424, 1395, 1340, 2027, 1422, 1415, 1396, 1421, 2119, 1341, 1419, 1397, 1032}, false);
}

// Without document boxes the box group goes and the dialog shortens by its
// height.
void DropBoxGroup(HWND dialog) {
  // Run once per dialog, while it opens: the group keeps its size when hidden, so a second call
  // would move the buttons and shorten the window again.
  HWND group = GetDlgItem(dialog, kGroupBox);
  if (!group) return;
  RECT g{};
  GetWindowRect(group, &g);
  // The height in pixels by which everything below the group moves up. With a group 120 high, a
  // button at y 300 goes to 180 and a dialog 400 high becomes 280.
  const int h = g.bottom - g.top;
  Show(dialog, {1415, 1396, 1421, 2119, 1341, 1419, 1397, 2536, 2537}, false);
  for (int id : {1015, 1016, 1069, 1, 2, 1032, 9}) {
    HWND w = GetDlgItem(dialog, id);
    if (!w) continue;
    RECT r{};
    GetWindowRect(w, &r);
    POINT pt{r.left, r.top};
    // GetWindowRect answers in screen coordinates, but SetWindowPos places a child by the client
    // area of its parent.
    ScreenToClient(dialog, &pt);
    SetWindowPos(w, nullptr, pt.x, pt.y - h, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT d{};
  GetWindowRect(dialog, &d);
  // The window's outer size is used, with title bar and borders, because SetWindowPos sets the
  // outer size too. SWP_NOMOVE makes it ignore the two zeros given as the position.
  SetWindowPos(dialog, nullptr, 0, 0, d.right - d.left, d.bottom - d.top - h,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasText(HWND dialog, int id) { return GetWindowTextLengthW(GetDlgItem(dialog, id)) > 0; }
bool IsOn(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }

// Entries that do not matter for the output method may stay empty, but one that is filled in has
// to be valid. With method 0 and all edits empty nothing is checked and OK passes; with method 3
// the ID and password are checked even when empty, unless they are asked for elsewhere. The first
// refusal ends the check.
bool CheckEntries(HWND dialog, const void* page, const Facts& f) {
  auto valid = [&](int id, int length) { return ValidateTextBox(dialog, page, id, 0, 0, 0, length) != 0; };
  if (!f.popupAtPrint && (f.secure || HasText(dialog, kId)) && !f.box && !valid(kId, 16)) return false;
  bool checkFile = true;
  // The password is left out when it is given elsewhere, or when the job is not secure print and
  // the edit is empty. The file name is then checked only for a box job or when it holds text.
  if (f.passwordElsewhere || (!f.secure && !HasText(dialog, kPassword))) {
    checkFile = f.box || HasText(dialog, kFileName);
  } else if (!f.box) {
    // Reached for secure print, or for another non-box method with a password typed. A box job
    // with text in the password edit takes neither branch and keeps checkFile true.
    if (!valid(kPassword, 16)) return false;
    checkFile = HasText(dialog, kFileName);
  }
  // A disabled file name is never checked, as the user could not correct it; the box number below
  // follows the same rule.
  if (checkFile && !f.secure && IsOn(dialog, kFileName) && !valid(kFileName, 30)) return false;
  if ((f.box || HasText(dialog, kBoxNumberEdit)) && !f.secure && IsOn(dialog, kBoxNumberEdit) &&
      !valid(kBoxNumberEdit, 16))
    return false;
  return true;
}

// Called after CheckEntries has passed and with settings known to exist, since it writes through
// the pointer without a test. It takes the same facts as the check, so both judge the same state.
void Store(HWND dialog, const void* page, const Facts& f) {
  OEMDEV* s = GetSheetDocSettings(page);
  BYTE* p = Bytes(s);
  // A box job on a model with boxes leaves the stored ID and password as they were, because their
  // group is switched off in that case.
  if (!(f.box && f.boxSave)) {
    StoreWideField(p, kSecurePrintId, 16, ItemText(dialog, kId, 16));
    // With the password given elsewhere the edit does not speak for the settings, so the
    // enciphered password in them stays untouched.
    if (!f.passwordElsewhere) {
      // 73 characters and the terminator, the size PasswordText clears and fills.
      WCHAR password[74];
      PasswordText(dialog, kPassword, password, 73);
      StorePassword(GetSheetPrinterHandle(page), p, kSecurePrintPass, 73, kSecurePrintPassLength, password, 73, 74);
      cipher::Cleanse(password, sizeof password);
    }
  }
  // The mirror of the rule above: secure print keeps the stored file name and box number, and a
  // model without boxes never writes them.
  if (f.boxSave && !f.secure) {
    StoreWideField(p, kBoxFileName, 30, ItemText(dialog, kFileName, 30));
    StoreWideField(p, kBoxNumber, 16, ItemText(dialog, kBoxNumberEdit, 16));
  }
}

// Default: every field that differs from the sheet's defaults takes the
// default and is shown again.
void TakeDefaults(HWND dialog, const void* page) {
  // The comparison is between what the edits show and the defaults, not between the two sets of
  // settings. An edit that already shows the default is skipped, and its field is written by Store
  // on OK if the text was typed.
  OEMDEV* s = GetSheetDocSettings(page);
  const OEMDEV* d = GetSheetDefaultDocSettings(page);
  if (!s || !d) return;
  BYTE* p = Bytes(s);
  const BYTE* dp = reinterpret_cast<const BYTE*>(d);
  const HANDLE printer = GetSheetPrinterHandle(page);
  if (ItemText(dialog, kId, 16) != WideField(d, kSecurePrintId, 16)) {
    // 34 bytes are the 16 characters and their terminator, so the default replaces the whole
    // field.
    std::memcpy(p + kSecurePrintId, dp + kSecurePrintId, 34);
    SetDlgItemTextW(dialog, kId, WideField(d, kSecurePrintId, 16).c_str());
  }
  WCHAR typed[74], stored[74];
  PasswordText(dialog, kPassword, typed, 73);
  OpenPassword(printer, d, kSecurePrintPass, kSecurePrintPassLength, 73, stored, 72);
  // Compared as clear text. All 72 characters can be compared at once because both buffers were
  // zeroed before they were filled, so equal passwords have equal tails as well.
  if (std::memcmp(typed, stored, 72 * sizeof(WCHAR)) != 0) {
    // The default goes over in its enciphered form together with its length; copying one without
    // the other would leave a pair that does not decipher.
    std::memcpy(p + kSecurePrintPass, dp + kSecurePrintPass, 73);
    std::memcpy(p + kSecurePrintPassLength, dp + kSecurePrintPassLength, 2);
    SetDlgItemTextW(dialog, kPassword, stored);
  }
  cipher::Cleanse(typed, sizeof typed);
  cipher::Cleanse(stored, sizeof stored);
  if (ItemText(dialog, kFileName, 30) != WideField(d, kBoxFileName, 30)) {
    std::memcpy(p + kBoxFileName, dp + kBoxFileName, 62);
    SetDlgItemTextW(dialog, kFileName, WideField(d, kBoxFileName, 30).c_str());
  }
  if (ItemText(dialog, kBoxNumberEdit, 16) != WideField(d, kBoxNumber, 16)) {
    std::memcpy(p + kBoxNumber, dp + kBoxNumber, 34);
    SetDlgItemTextW(dialog, kBoxNumberEdit, WideField(d, kBoxNumber, 16).c_str());
  }
}

}  // namespace user_settings

}  // namespace

// Runs the dialog over the settings of the sheet's page. WM_INITDIALOG copies the settings for
// Cancel and fills the edits; typing changes only the edits, and OK checks and stores them.
// Default writes to the settings at once, which Cancel can still undo because it puts the whole
// copy back.
ZEMRA_EXPORT INT_PTR CALLBACK UserSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace user_settings;
  // While WM_INITDIALOG runs, the page is known only from lParam; every later message finds it in
  // DWLP_USER, where that case stores it.
  const void* page = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam)
                                              : reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // The hook sees each message first, WM_INITDIALOG included, and its answer replaces all handling
  // below.
  if (INT_PTR hooked = 0; OfferDeviceDialogHook(kUserSettingsTemplate, dialog, message, wParam, lParam, &hooked))
    return hooked;
  if (message != WM_INITDIALOG &&
      HandleSharedMessage(dialog, kUserSettingsTraits, GetSheetPrinterHandle(page), message, wParam, lParam))
    return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      // Stored before any edit is filled: setting an edit's text sends EN_UPDATE back to this
      // procedure, which then reads the page from here.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      OEMDEV* s = GetSheetDocSettings(page);
      OEMDEV* saved = GetSheetSavedDocSettings(page);
      // The undo copy has to be taken before the constraint pass in StartIcons and everything
      // after it, so that Cancel returns to the settings as they were when the dialog opened.
      if (s && saved) *saved = *s;
      SetTexts(dialog, "Dlg_UserSetting");
      StartIcons(dialog, true);
      DispHint(dialog, page, kUserSettingsTemplate, FALSE);
      SetTextBoxLimit(dialog, page, kId, 16);
      SetTextBoxLimit(dialog, page, kPassword, 16);
      SetTextBoxLimit(dialog, page, kFileName, 30);
      SetTextBoxLimit(dialog, page, kBoxNumberEdit, 16);
      Fill(dialog, page);
      // Update follows the removal of the group, so it works on the final set of controls; it may
      // still switch the hidden ones, which has no visible effect.
      if (!FactsOf(page).boxSave) DropBoxGroup(dialog);
      Update(dialog, page);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_UPDATE) {
        // The lengths given here are the ones set by SetTextBoxLimit at the opening; change both
        // together.
        if (id == kId || id == kPassword || id == kBoxNumberEdit) CheckTextBoxChange(dialog, page, id, 16);
        else if (id == kFileName) CheckTextBoxChange(dialog, page, id, 30);
        return TRUE;
      }
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (id) {
        case IDOK: {
          // With no settings to write to, OK closes the dialog as a cancel, so the caller does not
          // take it for a change.
          if (!GetSheetDocSettings(page)) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
          }
          const Facts f = FactsOf(page);
          if (!CheckEntries(dialog, page, f)) return TRUE;  // refused: the dialog stays open
          Store(dialog, page, f);
          // The edit is emptied before the dialog ends, so the window no longer holds the password
          // while it is being destroyed.
          ClearEdit(dialog, kPassword);
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: {
          OEMDEV* s = GetSheetDocSettings(page);
          const OEMDEV* saved = GetSheetSavedDocSettings(page);
          // Puts back the whole structure, so fields written by Default or by the constraint pass
          // return as well, not only those this dialog shows.
          if (s && saved) *s = *saved;
          ClearEdit(dialog, kPassword);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        }
        case kDefault:
          SetFocus(GetDlgItem(dialog, kDefault));
          TakeDefaults(dialog, page);
          return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

// Both sets of settings must exist before the dialog opens: one is edited and the other holds the
// undo copy. Every result but IDOK, including a dialog that could not be created, is reported as a
// cancel.
DWORD RunUserSettingsDialog(HWND owner, const void* page) {
  if (!page || !GetSheetDocSettings(page) || !GetSheetSavedDocSettings(page)) return kPopupCancel;
  const INT32 r = MyDialogBox(g_hDlgResInst, owner, kUserSettingsTemplate, UserSettingsDlgProc,
                              reinterpret_cast<LPARAM>(page));
  return r == IDOK ? kPopupOk : kPopupCancel;
}

// ---------------------------------------------------------------------------
// The secure-print User Setting popup (199).

namespace {
namespace secure_popup {

constexpr int kId = kUserSettingIdBox, kPassword = kUserSettingPasswordBox, kStopIcon = 2588, kDefault = 1032;

// One run of the popup: its arguments and the settings as they were after the
// password was reset, for Cancel and Default.
struct Run {
  // Borrowed from the caller of the popup. The dialog is modal, so the arguments outlive it.
  SecurePrintPopupArgs* args = nullptr;
  // A full copy of the settings with the credentials in them, which is why
  // Popup_UserSettingSecurityDlg wipes it after the dialog.
  OEMDEV saved{};
  // Found once at the opening and read each time the stop icon is drawn; typing an ID does not
  // change it.
  bool idMissing = false;
};

Run* RunOf(HWND dialog) { return reinterpret_cast<Run*>(GetWindowLongPtrW(dialog, DWLP_USER)); }
// Must hold before any code follows the pointers in args. It tests the pointer to the printer
// handle, not the handle behind it.
bool Complete(const Run* r) { return r && r->args && r->args->settings && r->args->area && r->args->printer; }

// Changes nothing on a model without hard security, where the controls keep the state of the
// template.
void UpdatePasswordControls(HWND dialog, const Run* r) {
  const ModelTable* mt = Model();
  if (!Complete(r) || !mt || !mt->bHardSecurityMode) return;
  // The WS_VISIBLE style is read below instead of calling IsWindowVisible, which would answer
  // false for every control during WM_INITDIALOG, when the dialog itself is not yet on the screen.
  const bool on = !r->args->area->HardSecurityMode;
  for (int id : {kPassword, 1340, 1422})
    if (HWND w = GetDlgItem(dialog, id))
      EnableWindow(w, on && (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) ? TRUE : FALSE);
}

}  // namespace secure_popup
}  // namespace

// The popup edits the caller's settings in place. It opens with the password reset and its edit
// empty; OK writes the ID and the new password, and Cancel or Default go back to the copy in Run.
// Without complete arguments it still opens and closes, but reads and writes no settings.
ZEMRA_EXPORT INT_PTR CALLBACK UserSettingSecurityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace secure_popup;
  // Handled ahead of the shared messages because this icon depends on the run's idMissing, which
  // HandleSharedMessage does not know.
  if (message == WM_DRAWITEM && lParam &&
      reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlID == UINT(kStopIcon)) {
    // The stop icon over the ID while the ID is missing.
    const Run* run = RunOf(dialog);
    RECT place{};
    GetCtrlRectInDialog(dialog, kStopIcon, &place);
    DrawStopIconAt(dialog, kStopIcon, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), &place, run && run->idMissing);
    return TRUE;
  }
  if (message != WM_INITDIALOG) {
    const Run* run = RunOf(dialog);
    // The printer handle is only followed when the arguments are complete; otherwise the shared
    // handler gets null.
    if (HandleSharedMessage(dialog, kSecurePopupTraits, Complete(run) ? *run->args->printer : nullptr, message,
                            wParam, lParam))
      return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG: {
      auto* r = reinterpret_cast<Run*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetTexts(dialog, "Dlg_UserSetting");
      StartIcons(dialog, false);
      SetTextBoxLimit(dialog, nullptr, kId, 16);
      SetTextBoxLimit(dialog, nullptr, kPassword, 16);
      if (!Complete(r)) return TRUE;  // without its records the dialog shows no values
      OEMDEV* s = r->args->settings;
      const HANDLE printer = *r->args->printer;
      // The stored password is never shown: it becomes the cipher of an
      // empty text before the copy for Cancel is taken.
      const WCHAR empty[1] = {0};
      StorePassword(printer, Bytes(s), kSecurePrintPass, 73, kSecurePrintPassLength, empty, 72, 73);
      SetWindowTextW(dialog, DriverCaption(dialog, printer, "Dlg_UserSetting").c_str());
      // Taken after the password was reset, so Cancel gives back the ID the caller passed together
      // with an empty password, never the old one.
      r->saved = *s;
      DispHint(dialog, nullptr, kUserSettingTemplate, FALSE);
      r->idMissing = IsSecurePrintIdMissing(Model(), r->args->area, g_pDeviceOptionTable, printer, s) != 0;
      ShowWindow(GetDlgItem(dialog, kStopIcon), r->idMissing ? SW_SHOW : SW_HIDE);
      SetDlgItemTextW(dialog, kId, WideField(s, kSecurePrintId, 16).c_str());
      ClearEdit(dialog, kPassword);
      UpdatePasswordControls(dialog, r);
      CenterWindowOnDesktop(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      Run* r = RunOf(dialog);
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_UPDATE) {
        if (id == kId || id == kPassword) {
          UpdatePasswordControls(dialog, r);
          CheckTextBoxChange(dialog, nullptr, id, 16);
        }
        return TRUE;
      }
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      // Worked out again for each command, as the rest of the case needs it to decide whether the
      // password counts. It is false when the arguments are incomplete, and OK then still checks
      // the password edit.
      const bool hard = Complete(r) && HardSecurity(r->args->area);
      switch (id) {
        case IDOK: {
          if (!ValidateTextBox(dialog, nullptr, kId, 0, 0, 0, 16)) return TRUE;
          // With hard security the password controls are off, so an empty edit must not keep the
          // user from closing the dialog with OK.
          if (!hard && !ValidateTextBox(dialog, nullptr, kPassword, 0, 0, 0, 16)) return TRUE;
          if (Complete(r)) {
            OEMDEV* s = r->args->settings;
            StoreWideField(Bytes(s), kSecurePrintId, 16, ItemText(dialog, kId, 16));
            if (!hard) {
              // 72 characters and the terminator; the cipher is then given at most 72 bytes in a
              // buffer of 73.
              WCHAR password[73];
              PasswordText(dialog, kPassword, password, 72);
              StorePassword(*r->args->printer, Bytes(s), kSecurePrintPass, 73, kSecurePrintPassLength, password, 72,
                            73);
              cipher::Cleanse(password, sizeof password);
            }
          }
          ClearEdit(dialog, kPassword);
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          if (Complete(r)) *r->args->settings = r->saved;
          ClearEdit(dialog, kPassword);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDefault: {
          SetFocus(GetDlgItem(dialog, kDefault));
          if (!Complete(r)) return TRUE;
          OEMDEV* s = r->args->settings;
          // Default means the ID the popup opened with, not a default of the driver. It is written
          // only when the edit shows something else.
          const std::u16string savedId = WideField(&r->saved, kSecurePrintId, 16);
          if (ItemText(dialog, kId, 16) != savedId) {
            StoreWideField(Bytes(s), kSecurePrintId, 16, savedId);
            SetDlgItemTextW(dialog, kId, savedId.c_str());
          }
          // Clears the password's bytes and its length together. A later OK replaces both with the
          // cipher of what the edit then holds, unless hard security is on, in which case they
          // stay cleared.
          std::memset(Bytes(s) + kSecurePrintPass, 0, 73);
          StoreField<INT16>(Bytes(s), kSecurePrintPassLength, 0);
          ClearEdit(dialog, kPassword);
          return TRUE;
        }
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

// The KIT_S build never shows the popup and says so to the caller. Otherwise the Run lives on the
// heap for the length of the modal dialog and is released here, after its copy of the settings has
// been wiped.
ZEMRA_EXPORT DWORD Popup_UserSettingSecurityDlg(SecurePrintPopupArgs* args) {
#if defined(KIT_S)
  (void)args;
  return kPopupNotShown;
#else
  auto run = std::unique_ptr<secure_popup::Run>(new (std::nothrow) secure_popup::Run());
  // A failed allocation is reported as not shown, which the caller can tell apart from the user's
  // cancel.
  if (!run) return kPopupNotShown;
  run->args = args;
  const INT32 r = MyDialogBox(g_hDlgResInst, GetActiveWindow(), kUserSettingTemplate, UserSettingSecurityDlgProc,
                              reinterpret_cast<LPARAM>(run.get()));
  cipher::Cleanse(&run->saved, sizeof run->saved);
  return r == IDOK ? kPopupOk : kPopupCancel;
#endif
}

// ---------------------------------------------------------------------------
// User authentication (2171) and authentication server (2178).

namespace {
namespace auth {

constexpr int kPublic = 1871, kRecord = 1872, kNameLabel = 1873, kName = 1874, kPasswordLabel = 2173,
              kPassword = 2028, kServerButton = 2174, kDepartmentLabel = 1876, kDepartment = 1870, kDepartmentPasswordLabel = 2176,
              kDepartmentPassword = 2029, kVerify = 2177;
constexpr int kServerList = 2180, kTreeDomain = 2182, kExpenseCode = 2184, kExpensePassword = 2186;
// Servers are numbered 1 to 20 in the settings; row i of the list stands for server i + 1.
constexpr int kServerEntries = 20;

// The popup's work block: the parameter block the dialogs are handed and
// the undo copy both dialogs share.
struct PopupWork {
  // The dialogs get the address of this block as their parameter, and its pWork points back to the
  // PopupWork around it. That is how ContextOf reaches the undo copy and the tooltips.
  AuthPopupBlock block;
  OEMDEV undo;
  ComboTipState serverTips;  // the server list's clipped-item tooltips
};

// What a dialog works on, from its parameter: a popup block or a page.
struct Context {
  // A view made anew for each message. It owns nothing, and any of its pointers may be null, so
  // the users test s, undo and com before following them.
  bool popup = false;
  const void* page = nullptr;
  OEMDEV* s = nullptr;
  DevOptionArea* area = nullptr;
  HANDLE printer = nullptr;
  DeviceServiceComBlock* com = nullptr;
  OEMDEV* undo = nullptr;
  ComboTipState* tips = nullptr;
};

Context ContextOf(void* param) {
  Context c;
  // A parameter that GetAuthPopupContext does not recognise is taken for a sheet page, which lets
  // one dialog procedure serve both.
  if (auto* b = static_cast<AuthPopupBlock*>(GetAuthPopupContext(param, nullptr))) {
    c.popup = true;
    c.s = b->pSettings;
    // nPointers says how many of the block's pointers are filled, in the order settings, area,
    // printer and com block. With 3, the area and the printer are read but com stays null.
    c.area = b->nPointers >= 2 ? b->pArea : nullptr;
    c.printer = b->nPointers >= 3 && b->pPrinter ? *b->pPrinter : nullptr;
    c.com = b->nPointers >= 4 ? b->pComBlock : nullptr;
    // pWork may be read as a PopupWork only when dwWorkKind is 1; for any other kind there is no
    // undo copy and Cancel leaves the settings as they are.
    c.undo = b->dwWorkKind == 1 && b->pWork ? &static_cast<PopupWork*>(b->pWork)->undo : nullptr;
    c.tips = b->dwWorkKind == 1 && b->pWork ? &static_cast<PopupWork*>(b->pWork)->serverTips : nullptr;
    return c;
  }
  c.page = param;
  c.s = GetSheetDocSettings(param);
  c.area = GetSheetDevOptions(param);
  c.printer = GetSheetPrinterHandle(param);
  if (BYTE* ui = GetSheetUiState(param); ui && kSheetHoldsDeviceTalk)
    c.com = LoadField<DeviceServiceComBlock*>(ui, sheet::kUiDeviceAuthInfo);
  // On a sheet the undo copy is the sheet's saved settings, the same place the User Settings
  // dialog uses for its own Cancel.
  c.undo = GetSheetSavedDocSettings(param);
  c.tips = SheetComboTipState(param);
  return c;
}
Context ContextOf(HWND dialog) { return ContextOf(reinterpret_cast<void*>(GetWindowLongPtrW(dialog, DWLP_USER))); }

// Account track counts as on unless the options say it is disabled, so missing options leave it
// on.
bool AccountTrackOn(const DevOptionArea* area) {
  return !(area && IsDevOptionSetTo(area, g_pDeviceOptionTable, "DevAccountTrack", "DevAccountTrack_Dis"));
}

// 0 is the public user and 1 the recorded user, matching the two radios. Without settings the
// public user is assumed.
BYTE UserKind(const Context& c) { return c.s ? Bytes(c.s)[kUserType] : 0; }

// Derives the state of every control from the device options, the model and the stored user type,
// so it has to run again after each change of these. The rules that only switch off come last and
// must stay there.
void UpdateControls(HWND dialog, const Context& c) {
  const ModelTable* mt = Model();
  const int kind = PopupAuthKind(c.area, mt);
  const bool account = AccountTrackOn(c.area);
  Enable(dialog, {kPublic, kRecord}, kind != 0);
  // Name and password are open only when user authentication is on and the recorded user is
  // chosen.
  const bool user = kind != 0 && UserKind(c) == 1;
  for (int id : {kNameLabel, kName, kPasswordLabel, kPassword}) EnableWindow(GetDlgItem(dialog, id), user);
  // The server button works for authentication kinds 2 and 3 only; a model without server settings
  // does not show it at all.
  if (mt && mt->bAuthenticationServerSetting) EnableWindow(GetDlgItem(dialog, kServerButton), kind == 2 || kind == 3);
  else Show(dialog, {kServerButton}, false);
  Enable(dialog, {kDepartmentLabel, kDepartment, kDepartmentPasswordLabel, kDepartmentPassword}, account);
  // Verifying needs both parts of the device's information in the cache and something to verify:
  // user authentication or account track.
  if (mt && mt->bAuthenticationVerify)
    EnableWindow(GetDlgItem(dialog, kVerify), c.com && c.com->bConfigCached && c.com->bCapabilityCached &&
                                                  (kind != 0 || account));
  else Show(dialog, {kVerify}, false);
  if (HardSecurity(c.area)) Enable(dialog, {kPasswordLabel, kPassword, kDepartmentPasswordLabel, kDepartmentPassword}, false);
  // A locked sheet overrides everything above. The server button 2174 is not in the list; the
  // dialog it opens makes the same test and locks its own controls.
  if (!c.popup && !IsSheetChangeAllowed(c.page))
    Enable(dialog, {2172, 1871, 1872, 1873, 1874, 2173, 2028, 2175, 1876, 1870, 2176, 2029, 2177}, false);
}

bool CheckEntries(HWND dialog, const Context& c) {
  const int kind = PopupAuthKind(c.area, Model());
  const bool hard = HardSecurity(c.area);
  auto valid = [&](int id, int length) { return ValidateTextBox(dialog, c.page, id, 0, 0, 0, length) != 0; };
  // The user's entries count only for a recorded user while user authentication is on, and the
  // department's only while account track is on. With hard security the names are still checked
  // but the passwords are not.
  if (UserKind(c) == 1 && kind != 0) {
    if (!valid(kName, 80)) return false;
    if (!hard && !valid(kPassword, 64)) return false;
  }
  if (AccountTrackOn(c.area)) {
    if (!valid(kDepartment, 12)) return false;
    if (!hard && !valid(kDepartmentPassword, 8)) return false;
  }
  return true;
}

// Writes all four entries whatever the user kind is, and checks nothing. OK and Verify call
// CheckEntries first; the server button stores without a check.
void StoreEntries(HWND dialog, const Context& c) {
  if (!c.s) return;
  BYTE* p = Bytes(c.s);
  StoreWideField(p, kUserName, 80, ItemText(dialog, kName, 80));
  // Sized for the larger user password, 80 characters and a terminator, and used again for the
  // department password of up to 72. It is wiped after each use.
  WCHAR password[81];
  PasswordText(dialog, kPassword, password, 80);
  StorePassword(c.printer, p, kUserPass, 81, kUserPassLength, password, 80, 81);
  cipher::Cleanse(password, sizeof password);
  StoreWideField(p, kDepartmentName, 12, ItemText(dialog, kDepartment, 12));
  PasswordText(dialog, kDepartmentPassword, password, 72);
  StorePassword(c.printer, p, kDepartmentPass, 73, kDepartmentPassLength, password, 72, 73);
  cipher::Cleanse(password, sizeof password);
}

// Without a public user the name and password rows move up to where the
// radios were.
void DropPublicUser(HWND dialog) {
  HWND radio = GetDlgItem(dialog, kPublic), label = GetDlgItem(dialog, kNameLabel);
  if (!radio || !label) return;
  RECT r{}, l{};
  GetWindowRect(radio, &r);
  GetWindowRect(label, &l);
  // The distance between the first radio and the name label. With the radio at 100 and the label
  // at 150 the four controls move up by 50; the department rows keep their places.
  const int up = l.top - r.top;
  Show(dialog, {kPublic, kRecord}, false);
  for (int id : {kNameLabel, kName, kPasswordLabel, kPassword}) {
    HWND w = GetDlgItem(dialog, id);
    RECT wr{};
    GetWindowRect(w, &wr);
    POINT pt{wr.left, wr.top};
    ScreenToClient(dialog, &pt);
    SetWindowPos(w, nullptr, pt.x, pt.y - up, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The authentication server dialog's list: the model's servers, those the
// device reports marked with "*" and named as the device names them (an
// entry the device reports without a name is left out).
struct ServerRow {
  // Room for the "*", 48 characters of name and the terminator.
  WCHAR text[50];
  // What the settings store for this server. It goes into the list as item data, because rows left
  // out make the position in the list differ from it.
  INT32 value;
  bool shown;
};

// Starts with all 20 rows from the model's own list, then lets the device's cached capability
// rename or remove them. Without a cached capability the model's names stand, none of them marked.
void ServerRows(const Context& c, ServerRow rows[kServerEntries]) {
  for (int i = 0; i < kServerEntries; ++i) {
    rows[i] = ServerRow{};
    rows[i].value = i + 1;
    rows[i].shown = true;
  }
  if (const StaticOptionList* l = FindStaticOptionList("ServerSetting")) {
    const BYTE* list = static_cast<const BYTE*>(l->list);
    // The name begins 48 bytes into each record. Copying 48 characters leaves the last two of the
    // row zero, so the text always ends.
    for (int i = 0; i < kServerEntries && i < l->capacity; ++i)
      std::memcpy(rows[i].text, list + size_t(i) * l->recordSize + 48, 48 * sizeof(WCHAR));
  }
  if (!c.com || !c.com->bConfigCached || !c.com->bCapabilityCached) return;
  const BYTE* cap = c.com->capability;
  // The count comes from the device, so it is held between 0 and the number of entries the
  // capability block has room for.
  const int count = std::clamp<int>(LoadField<INT16>(cap, kCapServerCount), 0, int(kCapServerMax));
  int entry = 0;
  for (int k = 0; k < count && entry < kServerEntries; ++k) {
    const BYTE* server = cap + kCapServers + size_t(k) * kCapServerBytes;
    // Numbers start at 1 and must come in ascending order, because the search for the row only
    // moves forward. Number 3 moves entry from 0 to 2, the row with value 3, and the next search
    // begins at 3; a number that is not found ahead runs to the end and stops the loop.
    const uint16_t number = LoadField<uint16_t>(server, 0);
    while (entry < kServerEntries && entry + 1 != number) ++entry;
    if (entry >= kServerEntries) break;
    CHAR name[kCapServerBytes - 1] = {};
    // The name follows the two bytes of the number. One byte less than the buffer is copied, so
    // the zero from the initialiser ends a name that fills its field.
    std::memcpy(name, server + 2, sizeof name - 1);
    WCHAR wide[49] = {};
    // The conversion answers 0 when the name does not fit in 49 characters. The name then counts
    // as empty and the row is left out.
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 49) <= 0) wide[0] = 0;
    wide[48] = 0;
    std::memset(rows[entry].text, 0, sizeof rows[entry].text);
    rows[entry].shown = wide[0] != 0;
    if (wide[0]) {
      rows[entry].text[0] = u'*';
      std::memcpy(rows[entry].text + 1, wide, std::char_traits<char16_t>::length(wide) * sizeof(WCHAR));
    }
    ++entry;
  }
}

}  // namespace auth
}  // namespace

// Serves the sheet and the popup alike through ContextOf. It edits the server number, the tree
// domain and the expense code with its password; nothing reaches the settings before OK.
ZEMRA_EXPORT INT_PTR CALLBACK AuthServerSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace auth;
  if (INT_PTR hooked = 0; OfferDeviceDialogHook(kAuthServerTemplate, dialog, message, wParam, lParam, &hooked))
    return hooked;
  // The server list is drawn by this procedure itself, so its WM_DRAWITEM goes past the shared
  // handler.
  if (message != WM_INITDIALOG && !(message == WM_DRAWITEM && wParam == WPARAM(kServerList)) &&
      HandleSharedMessage(dialog, kAuthServerTraits, ContextOf(dialog).printer, message, wParam, lParam))
    return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const Context c = ContextOf(reinterpret_cast<void*>(lParam));
      SetTexts(dialog, "Dlg_AuthenticationSVSetting");
      StartIcons(dialog, !c.popup);
      SendDlgItemMessageW(dialog, kTreeDomain, EM_LIMITTEXT, 80, 0);
      SendDlgItemMessageW(dialog, kExpenseCode, EM_LIMITTEXT, 8, 0);
      SendDlgItemMessageW(dialog, kExpensePassword, EM_LIMITTEXT, 8, 0);
      if (!c.s) return TRUE;
      // The undo copy is shared with the dialog that opened this one, so from here on it holds the
      // settings as that dialog stored them just before.
      if (c.undo) *c.undo = *c.s;
      ServerRow rows[kServerEntries];
      ServerRows(c, rows);
      HWND list = GetDlgItem(dialog, kServerList);
      const INT16 stored = LoadField<INT16>(Bytes(c.s), kUserServerSetting);
      for (const ServerRow& r : rows) {
        if (!r.shown) continue;
        const LRESULT i = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.text));
        if (i < 0) continue;
        SendMessageW(list, CB_SETITEMDATA, WPARAM(i), LPARAM(r.value));
        // If the stored server is not among the rows shown, nothing is selected, and OK then
        // leaves the stored number alone.
        if (r.value == stored) SendMessageW(list, CB_SETCURSEL, WPARAM(i), 0);
      }
      SetDlgItemTextW(dialog, kTreeDomain, WideField(c.s, 1110, 80).c_str());
      SetDlgItemTextW(dialog, kExpenseCode, WideField(c.s, 1272, 8).c_str());
      // The three fields lie one behind the other: 80 characters and a terminator from 1110 end at
      // 1272, 8 and a terminator end at 1290, and the 73 bytes of the password end at 1363. Its
      // length is at 1364.
      ShowStoredPassword(dialog, kExpensePassword, c.printer, c.s, 1290, 1364, 73, 8);
      const ModelTable* mt = Model();
      // True when the model supports an intermediate server and the device option selects it; only
      // then can the three extra entries be used.
      const bool middle = c.area && mt && mt->bInterimAuthenticSetting &&
                          IsDevOptionSetTo(c.area, g_pDeviceOptionTable, "DevUserAuthentication",
                                           "DevUserAuthentic_InterSV");
      const struct {
        int label, edit;
        INT32 on;
      } pairs[] = {{2181, kTreeDomain, mt ? mt->bTreeDomainName : 0},
                   {2183, kExpenseCode, mt ? mt->bExpenseCode : 0},
                   {2185, kExpensePassword, mt ? mt->bExpenseCodePassword : 0}};
      // A field the model does not have is hidden. One it has is always shown, but is enabled only
      // with the intermediate server.
      for (const auto& pr : pairs) {
        if (pr.on) Enable(dialog, {pr.label, pr.edit}, middle);
        else Show(dialog, {pr.label, pr.edit}, false);
      }
      if (!c.popup && !IsSheetChangeAllowed(c.page))
        Enable(dialog, {2179, 2180, 2181, 2182, 2183, 2184, 2185, 2186}, false);
      // A server name too long for the list shows whole beside it.
      if (InitComboTipState(c.tips, dialog)) SubclassComboForTip(c.tips, dialog, kServerList, c.popup);
      return TRUE;
    }
    case WM_DESTROY:
      // The subclass uses the tips record, which belongs to the popup or the sheet, so it is taken
      // off while the list window and the record both still exist.
      UnsubclassComboTips(ContextOf(dialog).tips, dialog);
      return FALSE;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // An owner-drawn combo box asks for its height while it is created, before WM_INITDIALOG, so
      // the answer depends on nothing set up there.
      if (!m || m->CtlID != UINT(kServerList)) return FALSE;
      m->itemHeight = 16;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != UINT(kServerList)) return FALSE;
      // An item ID of -1 means there is no item to draw, as when the list is empty or nothing is
      // selected.
      if (item->itemID != UINT(-1)) {
        WCHAR text[50] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is asked first: up to 49 characters fit
        // with the terminator, and a longer text is drawn as empty.
        if (SendMessageW(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0) < 50)
          SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
        DrawIconTextItem(item, 0, text);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const Context c = ContextOf(dialog);
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_UPDATE) {
        if (id == kTreeDomain) CheckTextBoxChange(dialog, c.page, id, 80);
        else if (id == kExpenseCode || id == kExpensePassword) CheckTextBoxChange(dialog, c.page, id, 8);
        return TRUE;
      }
      if (id == kServerList && HIWORD(wParam) == CBN_CLOSEUP) {
        // The list closed: its clipped-item tooltip goes with it.
        if (c.tips && c.tips->tooltip) DestroyWindow(c.tips->tooltip);
        // The window is gone, so the handle must not be kept, or a later use of the record would
        // take it for a live tooltip.
        if (c.tips) c.tips->tooltip = nullptr;
        return TRUE;
      }
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (id) {
        case IDOK: {
          if (!ValidateTextBox(dialog, c.page, kTreeDomain, 0, 0, 0, 80) ||
              !ValidateTextBox(dialog, c.page, kExpenseCode, 0, 0, 0, 8) ||
              !ValidateTextBox(dialog, c.page, kExpensePassword, 0, 0, 0, 8))
            return TRUE;
          if (c.s) {
            BYTE* p = Bytes(c.s);
            const LRESULT sel = SendDlgItemMessageW(dialog, kServerList, CB_GETCURSEL, 0, 0);
            // With no selection the answer is negative and the stored server stays. The range test
            // after it also stops the -1 of a failed CB_GETITEMDATA from being stored.
            if (sel >= 0) {
              const LRESULT value = SendDlgItemMessageW(dialog, kServerList, CB_GETITEMDATA, WPARAM(sel), 0);
              if (value >= 1 && value <= kServerEntries) StoreField<INT16>(p, kUserServerSetting, INT16(value));
            }
            StoreWideField(p, 1110, 80, ItemText(dialog, kTreeDomain, 80));
            StoreWideField(p, 1272, 8, ItemText(dialog, kExpenseCode, 8));
            WCHAR password[73];
            PasswordText(dialog, kExpensePassword, password, 72);
            StorePassword(c.printer, p, 1290, 73, 1364, password, 72, 73);
            cipher::Cleanse(password, sizeof password);
          }
          ClearEdit(dialog, kExpensePassword);
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          // Goes back to the settings as this dialog found them, which include what was typed in
          // the user authentication dialog before the server button was pressed.
          if (c.s && c.undo) *c.s = *c.undo;
          ClearEdit(dialog, kExpensePassword);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

// The main authentication dialog, for a sheet page or a popup block. A radio click changes the
// stored user type at once, and Verify and the server button store all entries; Cancel undoes
// these through the undo copy, while OK checks and stores for good.
ZEMRA_EXPORT INT_PTR CALLBACK UserAuthenticDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace auth;
  if (INT_PTR hooked = 0; OfferDeviceDialogHook(kUserAuthenticTemplate, dialog, message, wParam, lParam, &hooked))
    return hooked;
  if (message != WM_INITDIALOG &&
      HandleSharedMessage(dialog, kUserAuthTraits, ContextOf(dialog).printer, message, wParam, lParam))
    return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const Context c = ContextOf(reinterpret_cast<void*>(lParam));
      const ModelTable* mt = Model();
      // Indexed by PopupAuthKind, which must answer 0 to 3: kind 1 writes type 3 and kind 3 writes
      // type 0. The type is written each time the dialog opens and Cancel does not take it back,
      // as it is not part of the settings.
      static const BYTE kAuthTypeOfKind[4] = {1, 3, 2, 0};
      WriteAuthType(c.printer, g_szVendorName, kAuthTypeOfKind[PopupAuthKind(c.area, mt)]);
      SetTexts(dialog, "Dlg_AuthenticationSetting");
      StartIcons(dialog, !c.popup);
      if (c.popup) SetWindowTextW(dialog, DriverCaption(dialog, c.printer, "Dlg_AuthenticationSetting").c_str());
      DispHint(dialog, c.page, kUserAuthenticTemplate, FALSE);
      SetTextBoxLimit(dialog, c.page, kName, 80);
      SetTextBoxLimit(dialog, c.page, kPassword, 64);
      SetTextBoxLimit(dialog, c.page, kDepartment, 12);
      SetTextBoxLimit(dialog, c.page, kDepartmentPassword, 8);
      if (!c.s) return TRUE;
      // Taken before the user type may be forced below, so Cancel also gives back the type the
      // settings had.
      if (c.undo) *c.undo = *c.s;
      BYTE* p = Bytes(c.s);
      if (mt && !mt->bPublicUserAuthentication) {
        // Without public users the type must be the recorded user; otherwise UpdateControls would
        // keep the name and password disabled with no radio left to change it.
        p[kUserType] = 1;
        DropPublicUser(dialog);
      }
      CheckDlgButton(dialog, kPublic, p[kUserType] == 0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, kRecord, p[kUserType] == 1 ? BST_CHECKED : BST_UNCHECKED);
      SetDlgItemTextW(dialog, kName, WideField(c.s, kUserName, 80).c_str());
      SetDlgItemTextW(dialog, kDepartment, WideField(c.s, kDepartmentName, 12).c_str());
      // Only a sheet shows the stored passwords. In the popup both edits open empty and the user
      // types them again.
      if (!c.popup) {
        ShowStoredPassword(dialog, kPassword, c.printer, c.s, kUserPass, kUserPassLength, 81, 80);
        ShowStoredPassword(dialog, kDepartmentPassword, c.printer, c.s, kDepartmentPass, kDepartmentPassLength, 73, 72);
      }
      UpdateControls(dialog, c);
      if (c.popup) CenterWindowOnDesktop(dialog);
      // A model without user authentication hides the whole user group, the server button
      // included, and keeps only the department entries and Verify.
      if (mt && !mt->bUserAuthenticationM)
        Show(dialog, {2172, 1871, 1872, 1873, 1874, 2173, 2028, 2174}, false);
      return TRUE;
    }
    case WM_COMMAND: {
      const Context c = ContextOf(dialog);
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_UPDATE) {
        if (id == kName || id == kDepartment) CheckTextBoxChange(dialog, c.page, id, 80);
        else if (id == kPassword) CheckTextBoxChange(dialog, c.page, id, 64);
        else if (id == kDepartmentPassword) CheckTextBoxChange(dialog, c.page, id, 8);
        return TRUE;
      }
      // Without settings there is nothing to edit, but OK and Cancel must still close the dialog,
      // so they are dealt with here before p is formed.
      if (HIWORD(wParam) != BN_CLICKED || !c.s) {
        if (HIWORD(wParam) == BN_CLICKED && (id == IDOK || id == IDCANCEL)) EndDialog(dialog, id);
        return FALSE;
      }
      BYTE* p = Bytes(c.s);
      switch (id) {
        case kPublic:
        case kRecord: {
          // Kept because the new type is written before the constraint pass judges it and may have
          // to be taken back.
          const BYTE old = p[kUserType];
          p[kUserType] = IsDlgButtonChecked(dialog, kPublic) == BST_CHECKED ? 0 : 1;
          if (!c.popup) {
            // A choice the constraints refuse goes back, and the radios follow.
            const int r = DoConstraints(0, dialog, nullptr, WORD(id), -1);
            if (r == kCstRefused || r == kCstConflict) {
              p[kUserType] = old;
              CheckDlgButton(dialog, kPublic, old == 0 ? BST_CHECKED : BST_UNCHECKED);
              CheckDlgButton(dialog, kRecord, old == 1 ? BST_CHECKED : BST_UNCHECKED);
            }
            // The hint is refreshed after the pass, so it reflects the type that was finally kept.
            DispHint(dialog, c.page, kUserAuthenticTemplate, FALSE);
          }
          UpdateControls(dialog, c);
          return TRUE;
        }
        case IDOK:
          if (!CheckEntries(dialog, c)) return TRUE;  // refused: the dialog stays open
          // If neither radio is checked the stored type stays. When the radios are hidden, the
          // recorded user was checked at the opening and is stored again here.
          if (IsDlgButtonChecked(dialog, kPublic) == BST_CHECKED) p[kUserType] = 0;
          else if (IsDlgButtonChecked(dialog, kRecord) == BST_CHECKED) p[kUserType] = 1;
          StoreEntries(dialog, c);
          ClearEdit(dialog, kPassword);
          ClearEdit(dialog, kDepartmentPassword);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          if (c.undo) *c.s = *c.undo;
          ClearEdit(dialog, kPassword);
          ClearEdit(dialog, kDepartmentPassword);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kVerify:
          if (!CheckEntries(dialog, c)) return TRUE;
          // The result is worked out from the settings, so the edits have to be stored first. The
          // dialog stays open, and Cancel can still undo what was stored.
          StoreEntries(dialog, c);
          ShowVerifyResult(c.printer, c.com, c.area, c.s, FALSE);
          return TRUE;
        case kServerButton:
          // The server dialog takes the settings as they are now for its
          // Cancel; a later Cancel of this dialog goes back to them as well.
          StoreEntries(dialog, c);
          MyDialogBox(g_hDlgResInst, dialog, kAuthServerTemplate, AuthServerSettingDlgProc,
                      GetWindowLongPtrW(dialog, DWLP_USER));
          // The server dialog may have changed the settings or restored them, so the controls are
          // worked out afresh when it returns.
          UpdateControls(dialog, c);
          return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

// Builds the block the dialog procedures know as a popup. All four pointers are declared filled
// even when ARGS or one of its members is null; ContextOf passes the nulls on, and a dialog
// without settings can only be closed.
ZEMRA_EXPORT DWORD Popup_UserAuthenticDlg(UserAuthPopupArgs* args) {
  auto work = std::unique_ptr<auth::PopupWork>(new (std::nothrow) auth::PopupWork());
  if (!work) return kPopupNotShown;
  AuthPopupBlock& b = work->block;
  std::memcpy(b.szMagic, "PPOP", 4);
  b.dwVersion = 1;
  // Kind 1 tells ContextOf that pWork is a PopupWork. The two must be set together, or Cancel and
  // the server list's tooltips have nothing to work with.
  b.dwWorkKind = 1;
  b.pWork = work.get();
  b.nPointers = 4;
  if (args) {
    b.pSettings = args->settings;
    b.pArea = args->area;
    b.pPrinter = args->printer;
    b.pComBlock = args->block;
  }
  const INT32 r = MyDialogBox(g_hDlgResInst, GetActiveWindow(), kUserAuthenticTemplate, UserAuthenticDlgProc,
                              reinterpret_cast<LPARAM>(&b));
  // The undo copy holds the user's entries and enciphered passwords, so it is wiped before the
  // memory is released. The block itself holds only pointers to the caller's data.
  cipher::Cleanse(&work->undo, sizeof work->undo);
  return r == IDOK ? kPopupOk : kPopupCancel;
}
