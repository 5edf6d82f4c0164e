// The Initialize page (template 161): the job's identification for the
// device. Three switches turn on user authentication, department
// administration (with its access number) and e-mail notification; three
// buttons open one small dialog each (templates 158, 160 and 159) for the
// user name and password, the department name and password, and the e-mail
// address. Everything lives in the job's private settings; passwords only
// enciphered, and the buffers that held them in the clear are wiped.
#include <algorithm>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "devtalk/print_popups.h"
#include "files/cipher.h"
#include "password_cipher.h"
#include "files/credential_store.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/kernel.h"
#include "settings/control_support.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"

namespace {

using namespace credential_offsets;

// These are template ids, and they also name the page or dialog to DispHint and to the device
// library's hook.
constexpr INT32 kPage = 161, kAttestation = 158, kDepartment = 160, kEmail = 159;
constexpr int kAuthOn = 1866, kAuthButton = 1867, kDeptOn = 1229, kDeptButton = 1220, kAccessLabel = 1868,
              kAccess = 1875, kAccessRange = 1869, kMailOn = 1218, kMailButton = 1233, kDefault = 1032,
              kDriverVersion = 1865;
constexpr int kPublicUser = 1871, kRecordUser = 1872, kUserNameEdit = 1874, kUserPassword = 2028, kDeptName = 1870,
              kDeptPassword = 2029, kMailAddress = 1880;

// Fields of the private settings.
constexpr size_t kAuthOnAt = 6808, kDeptOnAt = 6809, kMailOnAt = 6810, kMailAt = 6812, kAccessAt = 7420;
// The unit and byte counts are field sizes with room for the terminator, while the "most" values
// are what the user may type. The mail field holds 129 units for 128 characters.
constexpr size_t kMailUnits = 129, kMailMost = 128, kAccessBytes = 5;
constexpr size_t kUserNameUnits = 81, kUserPassBytes = 81, kDeptNameUnits = 13, kDeptPassBytes = 73;
constexpr int kUserNameMost = 80, kUserPassMost = 64, kDeptNameMost = 12, kDeptPassMost = 8;

// Pairs of control id and help context, closed by two zeros, as Windows help expects them.
// Controls that belong together share a context, such as 1868, 1875 and 1869 for the access
// number.
constexpr INT32 kHelpIds[] = {1131, 9570,  1132, 9570,  1133, 9580,  1134, 9590,  1866, 13010, 1867, 13020,
                              1229, 13030, 1220, 13040, 1868, 13050, 1875, 13050, 1869, 13050, 1218, 13060,
                              1233, 13070, 1865, 13080, 1201, 9520,  1130, 11000, 1032, 9510,  1199, -1,
                              1069, -1,    1074, -1,    1135, -1,    1015, -1,    1016, -1,    0,    0};
// Control ids for DisableReadOnlyControls, closed by a zero; a control added to the page belongs
// here too.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1201, 1132, 1133, 1134, 1866, 1867,
                               1229, 1220, 1875, 1218, 1233, 1865, 1032, 0};
constexpr INT32 kAttestationHelp[] = {1871, 13100, 1872, 13110, 1873, 13120, 1874, 13120,
                                      1340, 13130, 2028, 13130, 1032, 9510,  0,    0};
constexpr INT32 kDepartmentHelp[] = {1876, 13150, 1870, 13150, 1340, 13160, 2029, 13160, 1032, 9510, 0, 0};
constexpr INT32 kEmailHelp[] = {1881, 1330, 1879, 1330, 1880, 1330, 1032, 9510, 0, 0};
constexpr INT32 kAttestationReadOnly[] = {1871, 1872, 1874, 2028, 1032, 0};
constexpr INT32 kDepartmentReadOnly[] = {1876, 1870, 1340, 2029, 1032, 0};
constexpr INT32 kEmailReadOnly[] = {1879, 1880, 1032, 0};

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

HWND g_InitializeTooltip;
// Shared by the three dialogs, which works because they are modal and run one at a time.
// RunSettingDialogProc creates it and destroys it.
HWND g_DialogTooltip;

HWND Item(HWND w, int id) { return GetDlgItem(w, id); }
BYTE* Bytes(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }
bool Checked(HWND w, int id) { return SendMessageW(Item(w, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND w, int id, bool on) {
  if (HWND c = Item(w, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// Both results oblige the caller to put the old value back, in the settings and on the screen.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = Item(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}
void Changed(HWND page, const void* ctx) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, GetSheetDocSettings(ctx));
}

// A UTF-16 field of the settings as text (at most units - 1 characters).
std::u16string WideField(const OEMDEV* s, size_t at, size_t units) {
  const auto* p = reinterpret_cast<const BYTE*>(s) + at;
  std::u16string out;
  for (size_t i = 0; i + 1 < units; ++i) {
    char16_t c;
    // Copied instead of read through a cast pointer, since a byte offset gives no promise about
    // alignment.
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    out += c;
  }
  return out;
}
// The whole field is zeroed first, so nothing of a longer earlier text remains and the last unit
// stays null. A text of 20 characters for a field of 13 units is cut to 12.
void SetWideField(OEMDEV* s, size_t at, size_t units, const std::u16string& text) {
  BYTE* p = Bytes(s) + at;
  std::memset(p, 0, units * 2);
  std::memcpy(p, text.data(), std::min(text.size(), units - 1) * 2);
}
std::u16string EditText(HWND w, int id, int most) {
  WCHAR text[300] = {};
  // The count passed to Windows includes the terminator, hence the one added; it is capped at the
  // size of the buffer.
  GetDlgItemTextW(w, id, text, std::min(most + 1, 300));
  return text;
}

// A password field: deciphered into code page 1252 text and shown; read
// back and enciphered. The clear text never outlives the call.
void ShowPassword(HWND dialog, const void* ctx, const OEMDEV* s, size_t at, size_t lengthAt, size_t bytes, int id) {
  // Must be at least as large as the field: the callers pass 81 and 73 bytes.
  BYTE buf[96] = {};
  // A length of zero or less means no password, and the box is then shown empty.
  const INT16 length = LoadField<INT16>(reinterpret_cast<const BYTE*>(s), lengthAt);
  if (length > 0) {
    std::memcpy(buf, reinterpret_cast<const BYTE*>(s) + at, std::min<size_t>(size_t(length), bytes));
    DecryptPassword(GetSheetPrinterHandle(ctx), buf, DWORD(std::min<size_t>(size_t(length), bytes)), DWORD(bytes));
    // Ends the text whatever the cipher produced, because the conversion below looks for a null.
    buf[bytes - 1] = 0;
  }
  WCHAR wide[96] = {};
  // The last wide character is never written, so the text stays terminated; a failed conversion
  // shows an empty box.
  if (buf[0] && MultiByteToWideChar(1252, 0, reinterpret_cast<CHAR*>(buf), -1, wide, 95) <= 0) wide[0] = 0;
  SetDlgItemTextW(dialog, id, wide);
  cipher::Cleanse(buf, sizeof buf);
  cipher::Cleanse(wide, sizeof wide);
}
// The clear text of a stored password in code page 1252 (for comparison).
std::string StoredPassword(const void* ctx, const OEMDEV* s, size_t at, size_t lengthAt, size_t bytes) {
  BYTE buf[96] = {};
  const INT16 length = LoadField<INT16>(reinterpret_cast<const BYTE*>(s), lengthAt);
  if (length > 0) {
    std::memcpy(buf, reinterpret_cast<const BYTE*>(s) + at, std::min<size_t>(size_t(length), bytes));
    DecryptPassword(GetSheetPrinterHandle(ctx), buf, DWORD(std::min<size_t>(size_t(length), bytes)), DWORD(bytes));
    buf[bytes - 1] = 0;
  }
  // The result is clear text and outlives this call, so the caller has to wipe it, as the two
  // Defaults functions do after comparing.
  std::string out(reinterpret_cast<char*>(buf), strnlen(reinterpret_cast<char*>(buf), bytes));
  cipher::Cleanse(buf, sizeof buf);
  return out;
}
// Reads the box as code page 1252, cut to the given number of bytes. The local buffers are wiped
// here, but the returned string is clear text that the caller must wipe or hand to StorePassword.
std::string EditPassword(HWND dialog, int id, size_t most) {
  WCHAR wide[96] = {};
  GetDlgItemTextW(dialog, id, wide, 95);
  CHAR narrow[200] = {};
  if (WideCharToMultiByte(1252, 0, wide, -1, narrow, sizeof narrow - 1, nullptr, nullptr) <= 0) narrow[0] = 0;
  std::string out(narrow, strnlen(narrow, most));
  cipher::Cleanse(wide, sizeof wide);
  cipher::Cleanse(narrow, sizeof narrow);
  return out;
}
// Enciphers the text into the field: an empty result keeps the field's
// bytes; the length is stored in any case (0: no password).
void StorePassword(const void* ctx, OEMDEV* s, size_t at, size_t lengthAt, size_t bytes, std::string& text) {
  BYTE buf[96] = {};
  // One byte less than the field, so the buffer always ends in a null: a field of 73 bytes takes
  // at most 72.
  std::memcpy(buf, text.data(), std::min(text.size(), bytes - 1));
  // The caller's string is wiped as soon as it has been copied, which is why it comes in by
  // reference; it is useless afterwards.
  cipher::Cleanse(text.data(), text.size());
  const DWORD n = buf[0] ? EncryptPassword(GetSheetPrinterHandle(ctx), buf, DWORD(bytes)) : 0;
  if (n) {
    // Clears the old cipher bytes first, so that a shorter result leaves none of them behind it.
    std::memset(Bytes(s) + at, 0, bytes);
    std::memcpy(Bytes(s) + at, buf, std::min<size_t>(n, bytes));
  }
  StoreField<INT16>(Bytes(s), lengthAt, INT16(std::min<size_t>(n, bytes)));
  cipher::Cleanse(buf, sizeof buf);
}

// --- the page ---

struct Switch {
  int control;
  size_t at;
};
// Reading, saving, clicking and restoring defaults all loop over this table.
// UpdateInitializeControls does not: it names the flags itself, so a new switch with dependent
// controls needs a line there as well.
constexpr Switch kSwitches[] = {{kAuthOn, kAuthOnAt}, {kDeptOn, kDeptOnAt}, {kMailOn, kMailOnAt}};

// Reads at most four characters, so a field without a terminator is not overrun.
std::string AccessNumber(const OEMDEV* s) {
  const char* p = reinterpret_cast<const char*>(s) + kAccessAt;
  return std::string(p, strnlen(p, kAccessBytes - 1));
}

// Derives the state of the dependent controls from the settings, not from the check boxes, so it
// must run after a flag has been stored or put back. The department switch governs both its button
// and the access number.
void UpdateInitializeControls(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const BYTE* b = reinterpret_cast<const BYTE*>(s);
  EnableVisibleWindow(Item(page, kAuthButton), b[kAuthOnAt] != 0);
  EnableVisibleWindow(Item(page, kDeptButton), b[kDeptOnAt] != 0);
  EnableVisibleWindow(Item(page, kAccess), b[kDeptOnAt] != 0);
  EnableVisibleWindow(Item(page, kMailButton), b[kMailOnAt] != 0);
  EnableWebLinkButton(page, ctx);
  // Comes last because the calls above may enable controls that a read-only sheet has to keep
  // disabled.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

void RefreshSwitches(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // Setting the text raises EN_CHANGE, and InitializePageCommand then compares it with the stored
  // bytes before it reports a change.
  SetDlgItemTextA(page, kAccess, AccessNumber(s).c_str());
  for (const Switch& w : kSwitches) Check(page, w.control, reinterpret_cast<const BYTE*>(s)[w.at] != 0);
}

BOOL InitInitializePage(HWND page, const void* ctx) {
  PromptUserSettingsOnce(page, ctx);
  // Four characters and the terminator fill the five bytes of the field exactly.
  SendMessageW(Item(page, kAccess), EM_LIMITTEXT, 4, 0);
  // Controls the model does not support are hidden before the enabling is worked out.
  for (int id : {kAuthOn, kAuthButton, kDeptOn, kDeptButton, kAccessLabel, kAccess, kAccessRange, kMailOn, kMailButton})
    ShowEnableDlgItem(page, id, IsControlSupported(ctx, UINT32(id)));
  UpdateInitializeControls(page, ctx);
  return FALSE;
}

// The access number is empty, or four digits from 0002 to 9999.
bool AccessNumberValid(const std::string& n) {
  if (n.empty()) return true;
  // Length and digits are checked before the conversion, so atoi never meets a sign, a blank or an
  // overflow. "42" fails on its length, "0001" on its value, and "0042" passes.
  if (n.size() != 4 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int v = std::atoi(n.c_str());
  return v >= 2 && v <= 9999;
}

INT_PTR InitializePageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (code == static_cast<UINT>(PSN_SETACTIVE)) {
    if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
      PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
    // Runs before the controls are refreshed, so that they show the settings as the constraints
    // leave them.
    DoConstraints(0, page, g_InitializeTooltip, 0, -1);
    DispHint(page, ctx, kPage, TRUE);
    RefreshSwitches(page, ctx);
    UpdateInitializeControls(page, ctx);
    return 0;
  }
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) {
    // The flag is up only while the number is checked and is lowered again before either outcome
    // is handled.
    page::WriteUiInt(ctx, page::kUiValidating, 1);
    // The access number was stored with each keystroke, so the settings are checked and not the
    // edit box. Without settings the page may be left.
    const bool ok = !s || AccessNumberValid(AccessNumber(s));
    page::WriteUiInt(ctx, page::kUiValidating, 0);
    if (ok) {
      for (const Switch& w : kSwitches)
        if (s && Item(page, w.control)) Bytes(s)[w.at] = Checked(page, w.control) ? 1 : 0;
      SetPageMsgResult(page, FALSE);
      return 0;
    }
    ShowModelMessageBox(page, 1, 2, 246, MB_OK | MB_ICONWARNING, 0, 0);
    // Posted, since the sheet is still dealing with the page change; the focus then lands on the
    // field that needs correcting.
    PostMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(page, kAccess)), 1);
    // TRUE as the message result makes the property sheet stay on this page.
    SetPageMsgResult(page, TRUE);
    return 1;
  }
  if (code == static_cast<UINT>(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == static_cast<UINT>(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 13000);
  return 0;
}

INT_PTR CALLBACK AttestationDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK DepartmentDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK EmailDlg(HWND, UINT, WPARAM, LPARAM);

// Runs one dialog with the context as its parameter, keeping the preview snapshot set for as long
// as it is open. Only result 1, given by OK, reports a change; Cancel ends with 2 after restoring
// the settings itself.
void RunSettingDialog(HWND page, const void* ctx, INT32 templateId, DLGPROC proc) {
  SetSheetPreviewSnapshot(ctx, TRUE);
  const INT32 r = MyDialogBox(g_hDlgResInst, page, templateId, proc, reinterpret_cast<LPARAM>(ctx));
  SetSheetPreviewSnapshot(ctx, FALSE);
  if (r == 1) Changed(page, ctx);
}

BOOL InitializePageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return FALSE;
  // Each keystroke goes straight into the settings, even while the number is incomplete. Its
  // validity is judged only when the page is left.
  if (id == kAccess && code == EN_CHANGE) {
    CHAR old[kAccessBytes];
    std::memcpy(old, Bytes(s) + kAccessAt, kAccessBytes);
    CHAR text[kAccessBytes] = {};
    GetDlgItemTextA(page, kAccess, text, kAccessBytes);
    std::memcpy(Bytes(s) + kAccessAt, text, kAccessBytes);
    if (std::memcmp(old, text, kAccessBytes) != 0) Changed(page, ctx);
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  for (const Switch& w : kSwitches) {
    if (w.control != id) continue;
    const BYTE old = Bytes(s)[w.at];
    // The new value is stored before the constraints are asked and taken back, together with the
    // tick, if they refuse it. The old byte is kept for that and for the comparison further down.
    if (Item(page, id)) Bytes(s)[w.at] = Checked(page, id) ? 1 : 0;
    if (Refused(DoConstraints(0, page, g_InitializeTooltip, id, -1))) {
      Bytes(s)[w.at] = old;
      Check(page, id, old != 0);
    }
    DispHint(page, ctx, kPage, TRUE);
    // After a refusal the byte equals the old one, so no change is reported.
    if (Bytes(s)[w.at] != old) Changed(page, ctx);
    UpdateInitializeControls(page, ctx);
    Repaint(page);
    return TRUE;
  }
  switch (id) {
    case kAuthButton: RunSettingDialog(page, ctx, kAttestation, AttestationDlg); return TRUE;
    case kDeptButton: RunSettingDialog(page, ctx, kDepartment, DepartmentDlg); return TRUE;
    case kMailButton: RunSettingDialog(page, ctx, kEmail, EmailDlg); return TRUE;
    case kDriverVersion:
      // The version information dialog, as the Other page's button of the
      // same id opens it; it changes no setting.
      SetSheetPreviewSnapshot(ctx, TRUE);
      MyDialogBox(g_hDlgResInst, page, 186, VersionInfoDlgProc, reinterpret_cast<LPARAM>(ctx));
      SetSheetPreviewSnapshot(ctx, FALSE);
      UpdateInitializeControls(page, ctx);
      Repaint(page);
      return TRUE;
    // Restores the access number and the three switches only. User name, department name,
    // passwords and mail address keep their values; their dialogs have Default buttons of their
    // own.
    case kDefault: {
      SetFocus(Item(page, kDefault));
      if (const OEMDEV* d = GetSheetDefaultDocSettings(ctx)) {
        std::memcpy(Bytes(s) + kAccessAt, reinterpret_cast<const BYTE*>(d) + kAccessAt, kAccessBytes);
        for (const Switch& w : kSwitches) Bytes(s)[w.at] = reinterpret_cast<const BYTE*>(d)[w.at];
      }
      RefreshSwitches(page, ctx);
      UpdateInitializeControls(page, ctx);
      Repaint(page);
      return TRUE;
    }
    case 1133:
    // The dependent controls are refreshed, yet FALSE reports the command as not handled here.
    case 1134: UpdateInitializeControls(page, ctx); return FALSE;
    default: return FALSE;
  }
}

BOOL DrawInitializeItem(HWND, const void*, const DRAWITEMSTRUCT*) { return FALSE; }
int NoOwnerDrawnCombos(int) { return 0; }

// Hands the page's tables and functions to RunDocumentPage, which Prc_DocInitializeProc calls with
// this record.
const PageKind kInitializePage = {kPage,          6,     "Property_13",         kHelpIds,
                                  kReadOnly,      &g_InitializeTooltip,  false, InitInitializePage,
                                  InitializePageNotify, InitializePageCommand, DrawInitializeItem, NoOwnerDrawnCombos};

// --- the three dialogs ---

struct DialogKind {
  INT32 id;
  const char* section;
  INT32 help;
  const INT32* helpIds;
  const INT32* readOnly;
  void (*fill)(HWND dialog, const void* ctx, OEMDEV* s);
  void (*limits)(HWND dialog, const void* ctx);
  // Checks and stores what was typed; false keeps the dialog open.
  bool (*ok)(HWND dialog, const void* ctx, OEMDEV* s);
  // Copies the dialog's own fields from the defaults d into s and shows them.
  void (*defaults)(HWND dialog, const void* ctx, OEMDEV* s, const OEMDEV* d);
  // Receives the commands left over once OK, Cancel, help and Default have been dealt with.
  BOOL (*command)(HWND dialog, const void* ctx, OEMDEV* s, WORD id, WORD code);
};

// Set during WM_INITDIALOG; messages that come earlier, such as WM_SETFONT, find zero here.
const void* DialogContext(HWND dialog) { return reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

INT_PTR RunSettingDialogProc(const DialogKind& kind, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The device library sees each message first and can take it over completely. If it handles
  // WM_INITDIALOG, none of the preparation below takes place, including the storing of the
  // context.
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    INT32 handled = 0;
    const INT_PTR r = hook(kind.id, dialog, message, wParam, lParam, &handled);
    if (handled) return r;
  }
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : DialogContext(dialog);
  OEMDEV* s = GetSheetDocSettings(ctx);
  switch (message) {
    case WM_INITDIALOG: {
      // Stored before anything else, because filling the boxes below sends WM_COMMAND messages
      // that look the context up again.
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
      SetWindowLongPtrW(dialog, GWLP_ID, kind.id);
      ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
      if (const DlgDispString* table = FindDispStringTable(kind.section)) ReplaceDlgDispString(dialog, table);
      CreateToolWindows(dialog);
      if (g_DialogTooltip && IsWindow(g_DialogTooltip)) DestroyWindow(g_DialogTooltip);
      g_DialogTooltip = CreateTooltipWindow(dialog);
      StoreStopIconRect(dialog, StopIconTable);
      DoConstraints(0, dialog, g_DialogTooltip, 0, -1);
      DispHint(dialog, ctx, kind.id, TRUE);
      kind.limits(dialog, ctx);
      // The copy Cancel goes back to. It is taken after the constraints have run and before the
      // boxes are filled, so nothing done in the dialog gets into it.
      if (OEMDEV* saved = GetSheetSavedDocSettings(ctx); saved && s) std::memcpy(saved, s, sizeof(OEMDEV));
      if (s) kind.fill(dialog, ctx, s);
      // Has to follow the fill step, since FillAttestation enables its edit boxes according to the
      // user type.
      DisableReadOnlyControls(dialog, ctx, kind.readOnly);
      return TRUE;
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (!s) return FALSE;
      if (id == IDOK && code == BN_CLICKED) {
        if (kind.ok(dialog, ctx, s)) EndDialog(dialog, 1);
        return TRUE;
      }
      // The notification code is not tested, so the Escape key and the close box end here too. The
      // whole settings record is restored, which also undoes changes made by Default or by a click
      // on the user type.
      if (id == IDCANCEL) {
        if (const OEMDEV* saved = GetSheetSavedDocSettings(ctx)) std::memcpy(s, saved, sizeof(OEMDEV));
        EndDialog(dialog, 2);
        return TRUE;
      }
      if (id == 9 && code == BN_CLICKED) {
        ShowDriverHelp(dialog, HELP_CONTEXT, ULONG_PTR(kind.help));
        return TRUE;
      }
      if (id == kDefault && code == BN_CLICKED) {
        SetFocus(Item(dialog, kDefault));
        // Loads the defaults and leaves the dialog open, so Cancel can still undo them.
        if (const OEMDEV* d = GetSheetDefaultDocSettings(ctx)) kind.defaults(dialog, ctx, s, d);
        return TRUE;
      }
      return kind.command(dialog, ctx, s, id, code);
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->CtlID == 1015) {
        DrawHintIcon(dialog, item);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kind.helpIds));
      return TRUE;
    case WM_CONTEXTMENU:
      if (HWND target = FindHelpTargetControl(dialog, reinterpret_cast<HWND>(wParam), lParam))
        ShowDriverHelp(target, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(kind.helpIds));
      return TRUE;
    case WM_DESTROY:
      if (g_DialogTooltip && IsWindow(g_DialogTooltip)) DestroyWindow(g_DialogTooltip);
      // Cleared so that the next dialog does not test a handle that is no longer valid.
      g_DialogTooltip = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

// Attestation: public or registered user, name and password.
void UpdateAttestationEdits(HWND dialog, const OEMDEV* s) {
  // Name and password can be edited only for user type 1.
  const bool registered = reinterpret_cast<const BYTE*>(s)[kUserType] == 1;
  EnableVisibleWindow(Item(dialog, kUserNameEdit), registered);
  EnableVisibleWindow(Item(dialog, kUserPassword), registered);
}
// Both ticks come from the stored byte, so after a refused click this puts the pair back as it
// was; a value other than 0 or 1 would leave both clear.
void TickUserKind(HWND dialog, const OEMDEV* s) {
  const BYTE kind = reinterpret_cast<const BYTE*>(s)[kUserType];
  Check(dialog, kPublicUser, kind == 0);
  Check(dialog, kRecordUser, kind == 1);
}
void FillAttestation(HWND dialog, const void* ctx, OEMDEV* s) {
  TickUserKind(dialog, s);
  SetDlgItemTextW(dialog, kUserNameEdit, WideField(s, kUserName, kUserNameUnits).c_str());
  ShowPassword(dialog, ctx, s, kUserPass, kUserPassLength, kUserPassBytes, kUserPassword);
  UpdateAttestationEdits(dialog, s);
}
void AttestationLimits(HWND dialog, const void* ctx) {
  SetTextBoxLimit(dialog, ctx, kUserNameEdit, kUserNameMost);
  SetTextBoxLimit(dialog, ctx, kUserPassword, kUserPassMost);
}
// Both boxes are validated before either is stored, so a refusal leaves the settings as they were.
// The user type is not handled here, because AttestationCommand has stored it already.
bool AttestationOk(HWND dialog, const void* ctx, OEMDEV* s) {
  if (!ValidateTextBox(dialog, ctx, kUserNameEdit, 0, 0, 0, kUserNameMost) ||
      !ValidateTextBox(dialog, ctx, kUserPassword, 0, 0, 0, kUserPassMost))
    return false;
  SetWideField(s, kUserName, kUserNameUnits, EditText(dialog, kUserNameEdit, kUserNameMost));
  // 80 is the field size less its terminator; the limit of 64 has already been enforced by the
  // validation above. StorePassword wipes the string.
  std::string password = EditPassword(dialog, kUserPassword, 80);
  StorePassword(ctx, s, kUserPass, kUserPassLength, kUserPassBytes, password);
  return true;
}
void AttestationDefaults(HWND dialog, const void* ctx, OEMDEV* s, const OEMDEV* d) {
  Bytes(s)[kUserType] = reinterpret_cast<const BYTE*>(d)[kUserType];
  const std::u16string name = WideField(d, kUserName, kUserNameUnits);
  // The box is compared with the default, not the settings, as typed text reaches the settings
  // only on OK. An equal text is left alone.
  if (EditText(dialog, kUserNameEdit, kUserNameMost) != name) {
    SetWideField(s, kUserName, kUserNameUnits, name);
    SetDlgItemTextW(dialog, kUserNameEdit, name.c_str());
  }
  std::string typed = EditPassword(dialog, kUserPassword, 80);
  std::string stored = StoredPassword(ctx, d, kUserPass, kUserPassLength, kUserPassBytes);
  if (typed != stored) {
    // The enciphered bytes and their length are taken over together, without deciphering and
    // enciphering again; one without the other would not decipher properly.
    std::memcpy(Bytes(s) + kUserPass, reinterpret_cast<const BYTE*>(d) + kUserPass, kUserPassBytes);
    StoreField<INT16>(Bytes(s), kUserPassLength, LoadField<INT16>(reinterpret_cast<const BYTE*>(d), kUserPassLength));
    ShowPassword(dialog, ctx, s, kUserPass, kUserPassLength, kUserPassBytes, kUserPassword);
  }
  // Both strings hold clear text and are wiped whether or not they matched.
  cipher::Cleanse(typed.data(), typed.size());
  cipher::Cleanse(stored.data(), stored.size());
  TickUserKind(dialog, s);
  UpdateAttestationEdits(dialog, s);
}
BOOL AttestationCommand(HWND dialog, const void* ctx, OEMDEV* s, WORD id, WORD code) {
  if ((id == kPublicUser || id == kRecordUser) && code == BN_CLICKED) {
    const BYTE old = Bytes(s)[kUserType];
    // Reads the state of the public button instead of the id, so one line serves clicks on either
    // button.
    Bytes(s)[kUserType] = Checked(dialog, kPublicUser) ? 0 : 1;
    if (Refused(DoConstraints(0, dialog, g_DialogTooltip, id, -1))) {
      Bytes(s)[kUserType] = old;
      TickUserKind(dialog, s);
    }
    UpdateAttestationEdits(dialog, s);
    return TRUE;
  }
  if (id == kUserNameEdit && code == EN_CHANGE) return CheckTextBoxChange(dialog, ctx, kUserNameEdit, kUserNameMost);
  if (id == kUserPassword && code == EN_CHANGE) return CheckTextBoxChange(dialog, ctx, kUserPassword, kUserPassMost);
  return FALSE;
}
const DialogKind kAttestationDialog = {kAttestation,        "Dlg_UserAuthenticationSetting", 13090,
                                       kAttestationHelp,    kAttestationReadOnly,            FillAttestation,
                                       AttestationLimits,   AttestationOk,                   AttestationDefaults,
                                       AttestationCommand};

// Department: name and password.
void FillDepartment(HWND dialog, const void* ctx, OEMDEV* s) {
  // The name is shown as stored; the password goes through ShowPassword, which wipes its clear
  // copies.
  SetDlgItemTextW(dialog, kDeptName, WideField(s, kDepartmentName, kDeptNameUnits).c_str());
  ShowPassword(dialog, ctx, s, kDepartmentPass, kDepartmentPassLength, kDeptPassBytes, kDeptPassword);
}
void DepartmentLimits(HWND dialog, const void* ctx) {
  SetTextBoxLimit(dialog, ctx, kDeptName, kDeptNameMost);
  SetTextBoxLimit(dialog, ctx, kDeptPassword, kDeptPassMost);
}
// Works like AttestationOk: nothing is stored until both boxes have passed.
bool DepartmentOk(HWND dialog, const void* ctx, OEMDEV* s) {
  if (!ValidateTextBox(dialog, ctx, kDeptName, 0, 0, 0, kDeptNameMost) ||
      !ValidateTextBox(dialog, ctx, kDeptPassword, 0, 0, 0, kDeptPassMost))
    return false;
  SetWideField(s, kDepartmentName, kDeptNameUnits, EditText(dialog, kDeptName, kDeptNameMost));
  // 72 is the field of 73 bytes less its terminator; the validation has already held the password
  // to 8 characters.
  std::string password = EditPassword(dialog, kDeptPassword, 72);
  StorePassword(ctx, s, kDepartmentPass, kDepartmentPassLength, kDeptPassBytes, password);
  return true;
}
// Follows AttestationDefaults without a user type: each box is replaced only if it differs from
// the default, and the password moves as enciphered bytes along with its length.
void DepartmentDefaults(HWND dialog, const void* ctx, OEMDEV* s, const OEMDEV* d) {
  const std::u16string name = WideField(d, kDepartmentName, kDeptNameUnits);
  if (EditText(dialog, kDeptName, kDeptNameMost) != name) {
    SetWideField(s, kDepartmentName, kDeptNameUnits, name);
    SetDlgItemTextW(dialog, kDeptName, name.c_str());
  }
  std::string typed = EditPassword(dialog, kDeptPassword, 72);
  std::string stored = StoredPassword(ctx, d, kDepartmentPass, kDepartmentPassLength, kDeptPassBytes);
  if (typed != stored) {
    std::memcpy(Bytes(s) + kDepartmentPass, reinterpret_cast<const BYTE*>(d) + kDepartmentPass, kDeptPassBytes);
    StoreField<INT16>(Bytes(s), kDepartmentPassLength,
                      LoadField<INT16>(reinterpret_cast<const BYTE*>(d), kDepartmentPassLength));
    ShowPassword(dialog, ctx, s, kDepartmentPass, kDepartmentPassLength, kDeptPassBytes, kDeptPassword);
  }
  cipher::Cleanse(typed.data(), typed.size());
  cipher::Cleanse(stored.data(), stored.size());
}
BOOL DepartmentCommand(HWND dialog, const void* ctx, OEMDEV*, WORD id, WORD code) {
  if (id == kDeptName && code == EN_CHANGE) return CheckTextBoxChange(dialog, ctx, kDeptName, 80);
  if (id == kDeptPassword && code == EN_CHANGE) return CheckTextBoxChange(dialog, ctx, kDeptPassword, kDeptPassMost);
  return FALSE;
}
const DialogKind kDepartmentDialog = {kDepartment,       "Dlg_AccountTrackSetting", 13140,         kDepartmentHelp,
                                      kDepartmentReadOnly, FillDepartment,          DepartmentLimits, DepartmentOk,
                                      DepartmentDefaults, DepartmentCommand};

// E-mail: the address.
void FillEmail(HWND dialog, const void*, OEMDEV* s) {
  SetDlgItemTextW(dialog, kMailAddress, WideField(s, kMailAt, kMailUnits).c_str());
}
// This limit counts characters; EmailCommand adds one in bytes, which matters for double-byte
// text.
void EmailLimits(HWND dialog, const void*) { SendMessageW(Item(dialog, kMailAddress), EM_LIMITTEXT, kMailMost, 0); }
bool EmailOk(HWND dialog, const void*, OEMDEV* s) {
  const std::u16string address = EditText(dialog, kMailAddress, int(kMailMost));
  // The address is stored before it is judged. A refusal leaves the dialog open, and Cancel then
  // brings the saved address back.
  SetWideField(s, kMailAt, kMailUnits, address);
  const bool notify = Bytes(s)[kMailOnAt] != 0;
  // IsValidEmailAddress accepts an empty text, so the missing address needs a test of its own.
  // With notification off, an empty address is allowed.
  if (notify && address.empty()) {
    ShowModelMessageBox(dialog, 1, 3, 110, MB_OK | MB_ICONWARNING, 0, 0);
  } else if (IsValidEmailAddress(address.c_str())) {
    return true;
  } else {
    ShowModelMessageBox(dialog, 1, 221, 0, MB_OK | MB_ICONWARNING, 0, 0);
  }
  SetFocus(Item(dialog, kMailAddress));
  return false;
}
// Unlike the other two dialogs this one rewrites the field and the box without comparing, as there
// is no password to protect.
void EmailDefaults(HWND dialog, const void*, OEMDEV* s, const OEMDEV* d) {
  const std::u16string address = WideField(d, kMailAt, kMailUnits);
  SetWideField(s, kMailAt, kMailUnits, address);
  SetDlgItemTextW(dialog, kMailAddress, address.c_str());
}
// While typing: an address longer than 128 bytes in the ANSI code page is
// cut back to 128 (127 when the 128th byte leads a double-byte character).
BOOL EmailCommand(HWND dialog, const void*, OEMDEV*, WORD id, WORD code) {
  // EN_UPDATE arrives before the edit box redraws, so an overlong text is cut before the user sees
  // it.
  if (id != kMailAddress || code != EN_UPDATE) return FALSE;
  WCHAR wide[300] = {};
  GetDlgItemTextW(dialog, kMailAddress, wide, 299);
  CHAR narrow[700] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
  if (n <= 0 || strnlen(narrow, sizeof narrow) <= kMailMost) return TRUE;
  size_t cut = kMailMost;
  // Walk the characters so that a trail byte is never taken for a lead byte.
  for (size_t i = 0; i < kMailMost;) {
    const size_t step = IsDBCSLeadByte(BYTE(narrow[i])) ? 2 : 1;
    // With 127 single bytes followed by a double-byte character, i is 127 and the step 2, which
    // would end at 129, so the cut falls at 127. If the character starts at 126 it ends exactly at
    // 128 and is kept.
    if (i + step > kMailMost) {
      cut = i;
      break;
    }
    i += step;
  }
  narrow[cut] = 0;
  WCHAR back[300] = {};
  MultiByteToWideChar(CP_ACP, 0, narrow, -1, back, 299);
  DWORD start = 0, end = 0;
  // Setting the text moves the caret to the start, so the selection is saved here and put back
  // afterwards.
  SendMessageW(Item(dialog, kMailAddress), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // This raises EN_UPDATE again, but the shortened text passes the length test, so the nesting
  // ends there.
  SetDlgItemTextW(dialog, kMailAddress, back);
  SendMessageW(Item(dialog, kMailAddress), EM_SETSEL, start, end);
  return TRUE;
}
const DialogKind kEmailDialog = {kEmail,    "Dlg_EmailAddressSetting", 13170,   kEmailHelp,    kEmailReadOnly,
                                 FillEmail, EmailLimits,               EmailOk, EmailDefaults, EmailCommand};

// A dialog procedure has no parameter for the record, so each dialog needs a small function that
// supplies its own.
INT_PTR CALLBACK AttestationDlg(HWND d, UINT m, WPARAM w, LPARAM l) {
  return RunSettingDialogProc(kAttestationDialog, d, m, w, l);
}
INT_PTR CALLBACK DepartmentDlg(HWND d, UINT m, WPARAM w, LPARAM l) {
  return RunSettingDialogProc(kDepartmentDialog, d, m, w, l);
}
INT_PTR CALLBACK EmailDlg(HWND d, UINT m, WPARAM w, LPARAM l) { return RunSettingDialogProc(kEmailDialog, d, m, w, l); }

}  // namespace

// Accepts an empty text, so callers that need an address must test for that themselves. Otherwise
// it asks for exactly one @ that is neither first nor last: "a@b" passes, while "ab", "@b" and
// "a@b@c" fail.
BOOL IsValidEmailAddress(LPCWSTR text) {
  if (!text || !text[0]) return TRUE;
  CHAR narrow[129] = {};
  BOOL lost = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, &lost) <= 0) return TRUE;
  const size_t n = strnlen(narrow, sizeof narrow);
  int ats = 0;
  for (size_t i = 0; i < n; ++i) {
    // The trail byte is skipped along with its lead byte, because in some double-byte code pages
    // it can have the same value as @.
    if (IsDBCSLeadByte(BYTE(narrow[i]))) {
      ++i;
      continue;
    }
    if (narrow[i] != '@') continue;
    if (i == 0 || i + 1 == n || ++ats > 1) return FALSE;
  }
  return ats == 1;
}

INT_PTR Prc_DocInitializeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kInitializePage, window, message, wParam, lParam);
}
INT_PTR AttestationSettingDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return AttestationDlg(d, m, w, l); }
INT_PTR DepartmentSettingDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DepartmentDlg(d, m, w, l); }
INT_PTR EmailSettingDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return EmailDlg(d, m, w, l); }
