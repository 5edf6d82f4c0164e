/*
 * Talks to the device on behalf of the spooler and the property sheets, and keeps the option area,
 * the sheet and the stored device key up to date. The usual path is to find the address, acquire
 * the device options, open a session, refresh the middle server setting and copy the
 * authentication capability into the area. The print start steps that receive an address from
 * their caller begin at the session instead. Where a list or a key is wanted, a login with the
 * credentials in the settings comes first, unless driver-account mode supplies a driver password
 * with the request. Scope objects end the session and wipe clear text on the return paths.
 */
#include "devtalk/bidi_exports.h"
#include "model/library_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "devtalk/device_link.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "password_cipher.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/device_option.h"
#include "settings/text_box_entry.h"
#include "settings/wait_animation.h"

namespace {

using namespace credential_offsets;

// Fields of the private settings read here.
constexpr size_t kOutputMethodAt = 603, kHeadFooterAt = 2989, kCopyProtectAt = 3022, kCopyProtectOpAt = 3023,
                 kOverlaySwitchAt = 3406;
// The user width also sizes the wide buffer in OpenPassword, so it must stay the larger of the
// two. The text limits below allow three UTF-8 bytes per character of the field, less one: 81 * 3
// - 1 = 242, 73 * 3 - 1 = 218, and 13 * 3 - 1 = 38 for the department name.
constexpr size_t kUserPassBytes = 81, kDepartmentPassBytes = 73;
// Bytes of the UTF-8 login texts, terminator excluded.
constexpr int kUserTextMax = 242, kDepartmentNameMax = 38, kUserPasswordMax = 242, kDepartmentPasswordMax = 218;
// Upper bound for the key length taken from the device's answer, which therefore needs no
// terminator of its own.
constexpr size_t kKeyTextMax = 20;

// Byte view of the settings, since the fields here are addressed by offset.
const BYTE* Bytes(const OEMDEV* s) { return reinterpret_cast<const BYTE*>(s); }

// A local buffer of clear text, wiped when it goes out of scope.
template <size_t N>
struct ClearText {
  // Starts zeroed, so a helper that returns early without writing leaves a valid empty string. The
  // extra byte is for the terminator.
  CHAR text[N + 1] = {};
  // Wipes the whole array rather than up to the first zero, so remains of a longer text go too.
  ~ClearText() { cipher::Cleanse(text, sizeof text); }
};

// UTF-16 field of WIDTH characters as UTF-8 in OUT (at most MAX bytes).
template <size_t N>
void Utf8OfField(const BYTE* at, size_t width, ClearText<N>& out, int max) {
  // The field may be filled to its last character with no terminator; the extra zero element ends
  // it for the -1 conversion below.
  std::vector<WCHAR> wide(width + 1, 0);
  std::memcpy(wide.data(), at, width * sizeof(WCHAR));
  // The call fails when the text does not fit, so an overlong name becomes empty rather than being
  // cut in the middle of a character.
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, out.text, max + 1, nullptr, nullptr) <= 0) out.text[0] = 0;
  out.text[N] = 0;
  cipher::Cleanse(wide.data(), wide.size() * sizeof(WCHAR));
}

// The enciphered password of WIDTH bytes at AT (its i16 length at
// lengthAt) deciphered, then from code page 1252 to UTF-8 in OUT (at most
// MAX bytes). A length past the field reads as no password.
template <size_t N>
void OpenPassword(HANDLE printer, const BYTE* record, size_t at, size_t width, size_t lengthAt, ClearText<N>& out,
                  int max) {
  // The length is signed and comes from the stored settings, so zero, negative and oversized
  // values are all turned away before the copy. OUT is then left as it was, which for a fresh
  // ClearText means empty.
  const INT16 length = LoadField<INT16>(record, lengthAt);
  if (length <= 0 || size_t(length) > width) return;
  // One byte more than the capacity given to DecryptPassword, so that even a password filling the
  // field can be terminated.
  std::vector<BYTE> work(width + 1, 0);
  std::memcpy(work.data(), record + at, size_t(length));
  const DWORD n = DecryptPassword(printer, work.data(), DWORD(length), DWORD(width));
  // The returned count is clamped before it is used as an index: with a width of 81, a count of
  // 100 would end the text at work[81], the last byte of the buffer.
  work[std::min<size_t>(n, width)] = 0;
  // Code page 1252 gives one wide character per byte, so 81 characters and a terminator hold
  // either password.
  WCHAR wide[kUserPassBytes + 1] = {};
  if (MultiByteToWideChar(1252, 0, reinterpret_cast<const char*>(work.data()), -1, wide, int(std::size(wide))) > 0)
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.text, max + 1, nullptr, nullptr) <= 0) out.text[0] = 0;
  out.text[N] = 0;
  // Both working copies held the password in clear; OUT wipes itself.
  cipher::Cleanse(wide, sizeof wide);
  cipher::Cleanse(work.data(), work.size());
}

// The session of one export, ended with it.
struct SessionScope {
  // Null is allowed and means that no session opened; callers test this field before going on.
  DeviceServiceSession* s = nullptr;
  explicit SessionScope(DeviceServiceSession* session) : s(session) {}
  ~SessionScope() {
    if (s) PVRA_Cleanup(s);
  }
};

// "UpdateFlag" N for the session's refresh, back to 1 afterwards.
struct UpdateFlagScope {
  // The destructor writes 1 whatever the flag held before, so these scopes must not be nested.
  // Callers keep the scope to the refresh alone, so that the flag is back before anything else
  // runs.
  HANDLE printer;
  UpdateFlagScope(HANDLE p, DWORD n) : printer(p) { WriteUpdateFlag(printer, n); }
  ~UpdateFlagScope() { WriteUpdateFlag(printer, 1); }
};

// Address (without USB) into OUT (64 bytes); the address query's code.
int AddressOf(LPCWSTR printerName, const DevOptionArea* area, CHAR out[kDeviceAddressBytes]) {
  // The USB result is required by the query but dropped, as USB is excluded by the first argument.
  // Callers treat a nonzero code as failure, which relies on kAddressFound being zero.
  DWORD onUsb = 0;
  return QueryPrinterIPAddress(FALSE, DeviceLibraryModule(), printerName, area, &onUsb, out);
}

// Supplies the shared model, option and media tables to the acquisition. The two change flags are
// optional and are passed on as they come.
void Acquire(INT32 mask, INT32 second, BOOL onUsb, LPCSTR address, LPCWSTR printerName, DevOptionArea* area,
             BOOL* optionsChanged = nullptr, BOOL* traysChanged = nullptr) {
  // The warm-up belongs to network access, so a USB device skips it.
  if (!onUsb) PVRA_AccessWarmUp();
  AcquireDeviceOptions(mask, second, onUsb, address, DeviceLibraryModule(), printerName, g_pModelTable,
                       g_pDeviceOptionTable, g_pMediaTypeLists, area, optionsChanged, traysChanged);
}

// Key fetch with the plain call after an automatic login, or the driver
// form with PASSWORD in driver-account mode.
BOOL KeyAfterLogin(DeviceServiceSession* s, HANDLE printer, const OEMDEV* settings, DevOptionArea* area,
                   LPCSTR driverPassword) {
  // The driver form needs no login, because the password travels with the request. The password
  // must not be null here: FetchAndStoreDeviceKey takes null as the sign for the plain call.
  if (IsDriverAccountMode(s)) return FetchAndStoreDeviceKey(s, printer, driverPassword, area);
  if (!LoginToDevice(kLoginAutomatic, s, printer, settings, area, IsMiddleServerAuthSelected(area))) return FALSE;
  return FetchAndStoreDeviceKey(s, printer, nullptr, area);
}

// The sheet's driver user password in code page 1252 (at most 72 bytes).
void SheetDriverPassword(const SheetDeviceTalk* sheet, ClearText<kDevsvcDriverPasswordMax>& out) {
  if (!sheet) return;
  // The sheet field is copied whole, so it may hold at most 73 characters; the last element then
  // stays zero and ends the conversion.
  WCHAR wide[74] = {};
  std::memcpy(wide, sheet->szDriverUserPassword, sizeof sheet->szDriverUserPassword);
  if (WideCharToMultiByte(1252, 0, wide, -1, out.text, int(kDevsvcDriverPasswordMax) + 1, nullptr, nullptr) <= 0)
    out.text[0] = 0;
  out.text[kDevsvcDriverPasswordMax] = 0;
  cipher::Cleanse(wide, sizeof wide);
}

// Loads the user's credentials into the settings at most once per sheet. It has to run before
// LoginToDevice, which reads the name and passwords from those same settings.
void CredentialsOnce(HANDLE printer, OEMDEV* settings, const DevOptionArea* area, SheetDeviceTalk* sheet) {
  if (!sheet || sheet->bCredentialsLoaded || !settings) return;
  const ModelTable* mt = g_pModelTable;
  BOOL taken = FALSE;
  LoadUserCredentials(printer, g_szVendorName, settings, IsMiddleServerAuthSelected(area),
                      mt && mt->bUseDefaultLoginUserName, &taken, mt, area);
  BYTE* p = reinterpret_cast<BYTE*>(settings);
  if (taken) {
    // 162 bytes are 81 wide characters; the 82nd element stays zero, so a completely filled field
    // is still terminated for the check.
    WCHAR name[82] = {};
    std::memcpy(name, p + kUserName, 162);
    // A loaded name that does not pass the 80-character check is blanked as a whole, not
    // shortened, since a shortened name could be another user's.
    if (!CheckTextAgainstLimit("RecipientUserName", name, 80)) std::memset(p + kUserName, 0, 162);
  }
  // Set even when nothing was taken, so a later call for the same sheet does not write over the
  // settings again.
  sheet->bCredentialsLoaded = 1;
}

// Copies the stored record to the temporary one, once per sheet. LoginToDevice reads the temporary
// record when it is asked to use interim data, so this has to come first.
void InterimOnce(HANDLE printer, SheetDeviceTalk* sheet) {
  if (!sheet || sheet->bInterimCopied) return;
  const ModelTable* mt = g_pModelTable;
  // A failed read leaves the temporary record unwritten, yet the step still counts as done for
  // this sheet.
  if (mt && mt->bInterimAuthenticSetting && ReadInterimUI(printer, &sheet->InterimRecord))
    WriteInterimUITmp(printer, &sheet->InterimRecord);
  sheet->bInterimCopied = 1;
}

// The sheet's copy of "InterimUI" follows the per-user count and reset flag.
void SheetRefreshInterim(HANDLE printer, SheetDeviceTalk* sheet, INT32 resetBefore) {
  const ModelTable* mt = g_pModelTable;
  if (!mt || !mt->bInterimAuthenticSetting || !sheet) return;
  INT32 count = 0, reset = 0;
  ReadUpdateCount(printer, &count);
  ReadResetFlag(printer, &reset);
  // Either a different count or a reset flag that rose from 0 to 1 during the talk reloads the
  // record. With the count at 5 both times, a flag going 0 to 1 reloads, while a flag that was
  // already 1 beforehand does not.
  if (UINT32(count) != sheet->nLastUpdateCount || (resetBefore == 0 && reset == 1)) {
    sheet->nLastUpdateCount = UINT32(count);
    ReadInterimUI(printer, &sheet->InterimRecord);
  }
}

// Session ready for the printer-event and sheet talks.
DeviceServiceSession* ReadySession(double version, DeviceServiceComBlock* block, LPCSTR address, HANDLE printer) {
  // The caller owns the returned session and must end it, for which SessionScope is used. When
  // access or the refresh fails, the session is ended here and null is returned, so there is never
  // a half-ready session to deal with.
  DeviceServiceSession* s = OpenDeviceServiceSession(version, block, address, printer);
  if (!s) return nullptr;
  if (!EnsureDeviceAccess(s) || !RefreshMiddleServerSetting(s, block, printer)) {
    PVRA_Cleanup(s);
    return nullptr;
  }
  return s;
}

// The sheet exports' common start: the address (USB allowed) into the
// sheet, the acquisition; the code of the address query, with *onUsb.
int SheetStart(LPCWSTR printerName, DevOptionArea* area, BYTE* ui, DWORD* onUsb,
               BOOL* optionsChanged, BOOL* traysChanged, CWaitAnimationWindow* wait) {
  CHAR address[kDeviceAddressBytes] = {};
  // Cleared before the query, so a failed query or a USB device leaves an empty address in the
  // sheet instead of an old one.
  if (ui) std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  const int code = QueryPrinterIPAddress(TRUE, DeviceLibraryModule(), printerName, area, onUsb, address);
  if (code != kAddressFound) return code;
  // Copies the full local buffer, so the sheet's field must be at least that large. The sheet
  // exports later open their session with this copy.
  if (!*onUsb && ui) std::memcpy(ui + sheet::kUiPrinterAddress, address, sizeof address);
  // The acquisition below can take time, so the window goes up first; the caller owns it and it
  // outlives this function.
  wait->Start(nullptr);
  Acquire(kAcquireMaskSheet, 0, *onUsb, address, printerName, area, optionsChanged, traysChanged);
  return kAddressFound;
}

}  // namespace

// Null when there is no sheet or when the build's sheet has no such block. The sheet helpers above
// accept that null and do nothing.
SheetDeviceTalk* SheetDeviceTalkOf(BYTE* ui) {
  return ui && kSheetHoldsDeviceTalk ? reinterpret_cast<SheetDeviceTalk*>(ui + sheet::kUiDeviceTalk) : nullptr;
}

// Both sides must agree: the model table has to offer the driver password and the session's
// configuration has to have the account switched on. A missing session or table counts as off.
BOOL IsDriverAccountMode(const DeviceServiceSession* s, const ModelTable* mt) {
  return s && mt && mt->bPVRADriverUserPassword && LoadField<uint32_t>(s->config, kCfgDriverAccount) != 0;
}

// Tells whether a job with these settings depends on the device key: output method 3, user
// authentication, account track, or copy protection in one particular form. With the first three
// off and a model value of 2, the settings bytes 1 and 2 need the key, while 1 and 1 do not.
BOOL IsDeviceKeyNeeded(const OEMDEV* settings, const DevOptionArea* area, const ModelTable* mt) {
  if (!settings) return FALSE;
  const BYTE* p = Bytes(settings);
  return p[kOutputMethodAt] == 3 || IsUserAuthenticationOn(area, mt) || IsAccountTrackOn(area, mt) ||
         (mt && mt->nCopyProtect == 2 && p[kCopyProtectAt] == 1 && p[kCopyProtectOpAt] == 2);
}

// A null password selects the plain request, which needs a login beforehand; any other pointer,
// even to an empty string, selects the driver form. The result tells whether the fetch worked, and
// a failed fetch leaves the stored key untouched.
BOOL FetchAndStoreDeviceKey(DeviceServiceSession* s, HANDLE printer, LPCSTR driverPassword, DevOptionArea* area) {
  if (!s || !area) return FALSE;
  BYTE answer[kDevsvcEncryptionBytes] = {};
  const BOOL ok = driverPassword ? FetchPrinterEncryptionSettingForDriver(s, driverPassword, answer)
                                 : FetchPrinterEncryptionSetting(s, answer);
  if (ok) {
    // The answer starts with 32 bytes of type text, followed by the key. The 33rd byte here ends
    // the type even when all 32 are used.
    CHAR type[33] = {};
    std::memcpy(type, answer, 32);
    const char* key = reinterpret_cast<const char*>(answer + 32);
    StoreEncryptedDeviceKey(printer, key, DWORD(strnlen(key, kKeyTextMax)), ParseEncryptionSettingType(type), area);
  }
  // The answer holds the key in clear, so it is wiped after a failure as well.
  cipher::Cleanse(answer, sizeof answer);
  return ok;
}

// Deciphers the credentials in the settings, drops those the device options do not ask for, and
// sends the rest. kLoginVerify sends whatever user type is set; any other mode acts as the
// automatic login, which without the no-credential capability goes ahead for user type 1 alone.
// FALSE can therefore mean that the device was not contacted at all.
BOOL LoginToDevice(int mode, DeviceServiceSession* s, HANDLE printer, const OEMDEV* settings,
                   const DevOptionArea* area, BOOL useInterim, const ModelTable* mt, const DeviceOptionEntry* list) {
  if (!s || !settings) return FALSE;
  const BYTE* p = Bytes(settings);
  ClearText<kUserTextMax> user;
  ClearText<kUserPasswordMax> password;
  ClearText<kDepartmentNameMax> department;
  ClearText<kDepartmentPasswordMax> departmentPassword;
  OpenPassword(printer, p, kUserPass, kUserPassBytes, kUserPassLength, password, kUserPasswordMax);
  OpenPassword(printer, p, kDepartmentPass, kDepartmentPassBytes, kDepartmentPassLength, departmentPassword,
               kDepartmentPasswordMax);
  Utf8OfField(p + kUserName, 81, user, kUserTextMax);
  Utf8OfField(p + kDepartmentName, 13, department, kDepartmentNameMax);
  const uint16_t storedServer = LoadField<uint16_t>(p, kUserServerSetting);
  int userType = p[kUserType];

  std::unique_ptr<MiddleServerAuthRecord> record;
  InterimParamList* interim = nullptr;
  CHAR interimText[sizeof(MiddleServerAuthRecord::szName) + 1] = {};
  // Interim data replaces nothing in the settings; it goes along as an extra name and parameter
  // list, and is read for user type 1 alone. If it is wanted but cannot be read or decoded, the
  // login is given up.
  if (useInterim && userType == 1) {
    record.reset(new (std::nothrow) MiddleServerAuthRecord());
    if (!record || !ReadInterimUITmp(printer, record.get())) return FALSE;
    // The name is kept apart because the record is wiped as soon as it is decoded. The spare byte
    // of interimText terminates a full name.
    std::memcpy(interimText, record->szName, sizeof record->szName);
    interim = DecodeInterimAuthData(printer, record.get());
    cipher::Cleanse(record.get(), sizeof *record);
    if (!interim) return FALSE;
  }
  // From here on each return frees the decoded list. The list is null when no interim data was
  // used, so the free function has to accept null.
  struct InterimScope {
    InterimParamList* list;
    ~InterimScope() { FreeInterimAuthData(list); }
  } interimScope{interim};

  // Without an area both switches stay off, so user and department texts are all emptied below.
  BOOL userAuth = FALSE, accountTrack = FALSE;
  uint16_t server = 0;
  if (area) {
    userAuth = IsUserAuthenticationOn(area, mt, list);
    accountTrack = IsAccountTrackOn(area, mt, list);
    if (mt && mt->bAuthenticationServerSetting &&
        (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV") ||
         IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_GeneralSV")))
      server = storedServer;
  }
  // Wiping also serves to blank the strings: the login call reads them as text, so this relies on
  // Cleanse leaving zero bytes.
  auto emptyUser = [&] {
    cipher::Cleanse(user.text, sizeof user.text);
    cipher::Cleanse(password.text, sizeof password.text);
  };
  auto emptyDepartment = [&] {
    cipher::Cleanse(department.text, sizeof department.text);
    cipher::Cleanse(departmentPassword.text, sizeof departmentPassword.text);
  };
  if (mode == kLoginVerify) {
    // With account track alone the type is raised to 1, but the user texts are still emptied
    // because user authentication is off. A stored type of 0 thus sends type 1, no user and the
    // department.
    if (!userAuth && accountTrack) userType = 1;
    // Type 0 carries no user even when authentication is on, so a name left in the settings is not
    // sent.
    if (userType == 0 || !userAuth) emptyUser();
    if (!accountTrack) emptyDepartment();
    if (!EnsureDeviceAccess(s)) return FALSE;
    return SendDeviceLogin(s, FALSE, userType, user.text, password.text, department.text, departmentPassword.text,
                           server, interimText, interim);
  }
  // This capability lets the login go through without a user, so the type check further down is
  // skipped and neither user nor interim data is sent. The department still goes along if account
  // track is on.
  const bool noCredential = s->capability[kCapNoCredential] != 0;
  if (noCredential || !userAuth) emptyUser();
  if (!accountTrack) emptyDepartment();
  if (noCredential) {
    if (!EnsureDeviceAccess(s)) return FALSE;
    return SendDeviceLogin(s, TRUE, userType, "", "", department.text, departmentPassword.text, server, nullptr,
                           nullptr);
  }
  // Checked before the access call, so other user types cause no traffic.
  if (userType != 1) return FALSE;
  if (!EnsureDeviceAccess(s)) return FALSE;
  return SendDeviceLogin(s, FALSE, userType, user.text, password.text, department.text, departmentPassword.text,
                         server, interimText, interim);
}

// Refreshes the option area and, where the model has a key, the stored key. Returns 0 when there
// is nothing to do or the talk is done, the address query's code when no address is found, and 15
// when no session is ready. A failed login or key fetch is not reported.
ZEMRA_EXPORT DWORD Bidi_PrnterEvent_Initialize(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                               OEMDEV* settings, DevOptionArea* area) {
  // Declared first in each export and so destroyed last, after the session has been ended.
  DeviceTalkScope talk;
  if (!area || !area->AutoAcquisition) return 0;
  CHAR address[kDeviceAddressBytes] = {};
  if (const int code = AddressOf(printerName, area, address)) return DWORD(code);
  Acquire(kAcquireMaskSheet, 0, FALSE, address, printerName, area);
  const double version = GetCurrentDeviceServiceVersion(area);
  if (version == 0) return 0;
  SessionScope session(ReadySession(version, block, address, printer));
  if (!session.s) return 15;
  // Comes before the login, because LoginToDevice decides from the area which credentials to send.
  ApplyAuthCapabilityToSettings(session.s, area, nullptr);
  const ModelTable* mt = g_pModelTable;
  if (mt && mt->bEncryptionKey) {
    // The empty string is not the same as null: it selects the driver form with an empty password,
    // as no sheet is at hand to supply one.
    if (IsDriverAccountMode(session.s))
      FetchAndStoreDeviceKey(session.s, printer, "", area);
    else if (LoginToDevice(kLoginAutomatic, session.s, printer, settings, area, IsMiddleServerAuthSelected(area)))
      FetchAndStoreDeviceKey(session.s, printer, nullptr, area);
  }
  return 0;
}

// Prepares the job sheet: besides the options it fetches the header/footer and overlay lists, but
// just when the current settings use them. Missing lists are shown by the valid flags in the
// sheet, not by the return value.
ZEMRA_EXPORT DWORD Bidi_DocumentPropertySheets_Init(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                    DevOptionArea* area, BYTE* sheetUi, OEMDEV* settings) {
  DeviceTalkScope talk;
  if (!area) return kAddressArgumentMissing;
  // The waiting window, shown once the address is known, whatever follows.
  CWaitAnimationWindow wait(printer);
  DWORD onUsb = 0;
  if (const int code = SheetStart(printerName, area, sheetUi, &onUsb, nullptr, nullptr, &wait)) return DWORD(code);
  // A USB device is given version 0, so it gets the acquisition but no session.
  const double version = onUsb ? 0 : GetCurrentDeviceServiceVersion(area);
  if (version == 0 || !sheetUi) return 0;
  SheetDeviceTalk* sheet = SheetDeviceTalkOf(sheetUi);
  const ModelTable* mt = g_pModelTable;
  INT32 resetBefore = 0;
  // Read before the session opens, so that SheetRefreshInterim can tell a reset that happened
  // during the talk from an older one.
  if (mt && mt->bInterimAuthenticSetting) ReadResetFlag(printer, &resetBefore);
  {
    const LPCSTR address = reinterpret_cast<LPCSTR>(sheetUi + sheet::kUiPrinterAddress);
    SessionScope session(ReadySession(version, block, address, printer));
    if (session.s) {
      ApplyAuthCapabilityToSettings(session.s, area, nullptr);
      if (kSheetHoldsDeviceTalk) {
        // Cleared before any login, so a failure at any later step leaves both lists marked as not
        // valid.
        StoreField<UINT32>(sheetUi, sheet::kUiDeviceHeaderFooterValid, 0);
        StoreField<UINT32>(sheetUi, sheet::kUiDeviceOverlayValid, 0);
      }
      const BYTE* p = settings && kSheetHoldsDeviceTalk ? Bytes(settings) : nullptr;
      const bool headFooter = p && p[kHeadFooterAt] != 0;
      const bool overlay = p && mt && mt->nOverlayDlgType == 2 && p[kOverlaySwitchAt] == 3;
      if (headFooter || overlay) {
        CredentialsOnce(printer, settings, area, sheet);
        InterimOnce(printer, sheet);
        const bool driverAccount = IsDriverAccountMode(session.s);
        ClearText<kDevsvcDriverPasswordMax> driverPassword;
        SheetDriverPassword(sheet, driverPassword);
        const LPCSTR pw = driverAccount ? driverPassword.text : nullptr;
        // In driver-account mode there is no login, since the password goes with each list
        // request. Otherwise one login serves both fetches.
        bool go = driverAccount || LoginToDevice(kLoginAutomatic, session.s, printer, settings, area, FALSE);
        if (go && headFooter) {
          BYTE* list = sheetUi + sheet::kUiDeviceHeaderFooter;
          // A failed fetch also clears go, which skips the overlay request that follows.
          go = (pw ? FetchHeaderFooterSettingForDriver(session.s, pw, list) : FetchHeaderFooterSetting(session.s, list)) !=
               FALSE;
          StoreField<UINT32>(sheetUi, sheet::kUiDeviceHeaderFooterValid, go ? 1 : 0);
        }
        if (go && overlay) {
          BYTE* list = sheetUi + sheet::kUiDeviceOverlayList;
          const BOOL ok = pw ? FetchOverlayFileListForDriver(session.s, pw, list) : FetchOverlayFileList(session.s, list);
          StoreField<UINT32>(sheetUi, sheet::kUiDeviceOverlayValid, ok ? 1 : 0);
        }
      }
    }
  }
  // Runs after the session has been ended by the block above, and also when none could be opened.
  SheetRefreshInterim(printer, sheet, resetBefore);
  if (sheet && IsVistaKitBuild()) sheet->bFrameRedrawWanted = 1;
  return 0;
}

// Prepares the device sheet and fetches the key whenever the model has one, without asking whether
// the current settings need it. A key failure shows just in keyFetched, which is set on success
// and otherwise left alone, so the caller must initialise it.
ZEMRA_EXPORT DWORD Bidi_DevicePropertySheets_Init(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                  DevOptionArea* area, BYTE* sheetUi, OEMDEV* settings,
                                                  BOOL* optionsChanged, BOOL* traysChanged, BOOL* keyFetched) {
  DeviceTalkScope talk;
  if (!area) return kAddressArgumentMissing;
  CWaitAnimationWindow wait(printer);
  DWORD onUsb = 0;
  if (const int code = SheetStart(printerName, area, sheetUi, &onUsb, optionsChanged, traysChanged, &wait))
    return DWORD(code);
  const double version = onUsb ? 0 : GetCurrentDeviceServiceVersion(area);
  if (version == 0 || !sheetUi) return 0;
  SheetDeviceTalk* sheet = SheetDeviceTalkOf(sheetUi);
  const ModelTable* mt = g_pModelTable;
  INT32 resetBefore = 0;
  if (mt && mt->bInterimAuthenticSetting) ReadResetFlag(printer, &resetBefore);
  {
    const LPCSTR address = reinterpret_cast<LPCSTR>(sheetUi + sheet::kUiPrinterAddress);
    SessionScope session(ReadySession(version, block, address, printer));
    if (session.s) {
      ApplyAuthCapabilityToSettings(session.s, area, nullptr);
      // Reported as changed once a session is ready, whatever the acquisition found, because the
      // capability was just applied to the area.
      if (optionsChanged) *optionsChanged = 1;
      if (mt && mt->bEncryptionKey) {
        CredentialsOnce(printer, settings, area, sheet);
        InterimOnce(printer, sheet);
        ClearText<kDevsvcDriverPasswordMax> driverPassword;
        SheetDriverPassword(sheet, driverPassword);
        // The password is used in driver-account mode alone; otherwise KeyAfterLogin logs in with
        // the settings loaded above.
        if (KeyAfterLogin(session.s, printer, settings, area, driverPassword.text) && keyFetched) *keyFetched = 1;
      }
    }
  }
  SheetRefreshInterim(printer, sheet, resetBefore);
  return 0;
}

// Returns 1 when the talk succeeded or was not needed, and 0 when the address, the session or the
// refresh failed.
ZEMRA_EXPORT DWORD Bidi_DocumentEvent_CreateDC(HANDLE printer, LPCWSTR printerName, DevOptionArea* area) {
  DeviceTalkScope talk;
  if (!area) return 0;
  // With automatic acquisition off, the device is still asked if verification is on and the area
  // has user authentication or account track.
  const bool needed = area->AutoAcquisition ||
                      (area->VerifyAuthentic && (IsUserAuthenticationOn(area) || IsAccountTrackOn(area)));
  if (!needed) return 1;
  CHAR address[kDeviceAddressBytes] = {};
  if (AddressOf(printerName, area, address) != kAddressFound) return 0;
  Acquire(kAcquireMaskJob, 1, FALSE, address, printerName, area);
  DeviceServiceComBlock* block = PVRACom_Create();
  if (!block) return 1;
  // Created before the session scope, so it is destroyed after it: the session uses the block and
  // must end first.
  struct BlockScope {
    DeviceServiceComBlock* b;
    ~BlockScope() { PVRACom_Delete(b); }
  } blockScope{block};
  SessionScope session(OpenDeviceServiceSession(GetCurrentDeviceServiceVersion(area), block, address, printer));
  if (!session.s) return 0;
  BOOL refreshed = FALSE;
  {
    // The inner braces put the flag back to 1 as soon as the refresh returns, before its result is
    // looked at.
    UpdateFlagScope flag(printer, 0);
    refreshed = RefreshMiddleServerSetting(session.s, block, printer);
  }
  if (!refreshed) return 0;
  ApplyAuthCapabilityToSettings(session.s, area, nullptr);
  return 1;
}

ZEMRA_EXPORT DWORD Bidi_PrintStart_GetAuthCapability(HANDLE printer, LPCWSTR printerName, DeviceServiceComBlock* block,
                                                     DevOptionArea* area, LPSTR address, DWORD size) {
  DeviceTalkScope talk;
  // Cleared first, so each failure hands back an empty address, and the shorter copy below is
  // already terminated.
  if (address && size) std::memset(address, 0, size);
  if (!area) return 0;
  DevOptionArea copy;
  DevOptionArea* work = area;
  // With automatic acquisition off, the work is done on a copy, so the capability found for this
  // job does not alter the caller's area.
  if (!area->AutoAcquisition) {
    copy = *area;
    work = &copy;
    if (!(area->VerifyAuthentic && (IsUserAuthenticationOn(area) || IsAccountTrackOn(area)))) return 1;
  }
  CHAR found[kDeviceAddressBytes] = {};
  if (AddressOf(printerName, work, found) != kAddressFound) return 0;
  // At most size - 1 bytes are copied: an address of 11 characters is cut to 7 in an 8-byte
  // buffer, keeping the final zero.
  if (address && size) std::memcpy(address, found, std::min<size_t>(strnlen(found, sizeof found), size - 1));
  // Acquire does the warm-up itself, so it is called directly just when the acquisition is
  // skipped.
  if (area->AutoAcquisition) Acquire(kAcquireMaskJob, 1, FALSE, found, printerName, work);
  else PVRA_AccessWarmUp();
  SessionScope session(OpenDeviceServiceSession(GetCurrentDeviceServiceVersion(work), block, found, printer));
  if (!session.s) return 0;
  BOOL refreshed = FALSE;
  {
    UpdateFlagScope flag(printer, 2);
    refreshed = RefreshMiddleServerSetting(session.s, block, printer);
  }
  if (!refreshed) return 0;
  ApplyAuthCapabilityToSettings(session.s, work, nullptr);
  return 1;
}

// Verifies the user's login and returns the device's result code, with its text in detail; 1 also
// stands for a missing area or a session that did not open. The key fetch follows but has no
// influence on the result.
ZEMRA_EXPORT DWORD Bidi_PrintStart_VerifyAndEncryptKey(HANDLE printer, LPCSTR address, DeviceServiceComBlock* block,
                                                       OEMDEV* settings, DevOptionArea* area, LPSTR detail,
                                                       DWORD size, DWORD useInterim) {
  DeviceTalkScope talk;
  if (detail && size) std::memset(detail, 0, size);
  if (!area) return 1;
  ClearText<kDevsvcDriverPasswordMax> driverPassword;
  ReadDriverUserPassword(printer, driverPassword.text);
  SessionScope session(OpenDeviceServiceSession(GetCurrentDeviceServiceVersion(area), block, address, printer));
  if (!session.s) {
    // Why no session opened (the certificate is not trusted ...).
    if (detail && size)
      std::memcpy(detail, LastDeviceTalkFailure().szDetail,
                  std::min<size_t>(strnlen(LastDeviceTalkFailure().szDetail, 63), size - 1));
    return 1;
  }
  DeviceServiceSession* s = session.s;
  if (!RefreshMiddleServerSetting(s, block, printer)) return DWORD(s->nLastResult);
  const BOOL loggedIn = LoginToDevice(kLoginVerify, s, printer, settings, area, useInterim != 0);
  // Taken before the logout and the key fetch, which use the same session and could replace the
  // text; the result code is saved early for the same reason.
  if (detail && size && s->pszLastDetail)
    std::memcpy(detail, s->pszLastDetail, std::min<size_t>(strnlen(s->pszLastDetail, kDevsvcLoginTextMax), size - 1));
  const DWORD result = DWORD(s->nLastResult);
  const bool driverAccount = IsDriverAccountMode(s);
  // The login was the verification only: the driver account fetches the key.
  if (driverAccount) LogoutDeviceSession(s);
  const ModelTable* mt = g_pModelTable;
  // In driver-account mode the key is fetched even if the user's login was refused, since it does
  // not rest on that login. Otherwise the session must still be logged in from the verification.
  if (mt && mt->bEncryptionKey && area->AutoAcquisition && IsDeviceKeyNeeded(settings, area) &&
      (driverAccount || loggedIn))
    FetchAndStoreDeviceKey(s, printer, driverAccount ? driverPassword.text : nullptr, area);
  return result;
}

// Fetches the key without a separate verification and returns 1 when the fetch succeeded.
ZEMRA_EXPORT DWORD Bidi_PrintStart_GetEncryptionKey(HANDLE printer, LPCSTR address, DeviceServiceComBlock* block,
                                                    OEMDEV* settings, DevOptionArea* area) {
  DeviceTalkScope talk;
  const ModelTable* mt = g_pModelTable;
  // All conditions are settled before the password is read or a session opened, so a job that
  // needs no key causes no traffic.
  if (!area || !mt || !mt->bEncryptionKey || !area->AutoAcquisition || !IsDeviceKeyNeeded(settings, area)) return 0;
  ClearText<kDevsvcDriverPasswordMax> driverPassword;
  ReadDriverUserPassword(printer, driverPassword.text);
  SessionScope session(OpenDeviceServiceSession(GetCurrentDeviceServiceVersion(area), block, address, printer));
  if (!session.s) return 0;
  RefreshMiddleServerSetting(session.s, block, printer);
  return KeyAfterLogin(session.s, printer, settings, area, driverPassword.text) ? 1 : 0;
}

// Tests whether the device answers at an address the caller already has. 1 needs both an open
// session and a successful refresh; authType is written in that case alone.
ZEMRA_EXPORT DWORD Bidi_PrintStart_IsCommunicate(HANDLE printer, DevOptionArea* area, DeviceServiceComBlock* block,
                                                 LPCSTR address, DWORD* authType) {
  DeviceTalkScope talk;
  if (!area) return 0;
  SessionScope session(OpenDeviceServiceSession(GetCurrentDeviceServiceVersion(area), block, address, printer));
  if (!session.s) return 0;
  BOOL refreshed = FALSE;
  {
    UpdateFlagScope flag(printer, 2);
    refreshed = RefreshMiddleServerSetting(session.s, block, printer);
  }
  if (!refreshed) return 0;
  if (authType) *authType = PVRA_GetAuthType(session.s);
  return 1;
}
