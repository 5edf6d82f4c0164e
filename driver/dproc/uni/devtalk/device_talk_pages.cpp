/*
 * Talks to the printer on behalf of pages and dialogs: it fetches lists, checks credentials, and
 * acquires options, trays and the encryption setting. Apart from USB acquisition, a run finds the
 * address, opens a session, refreshes the middle-server setting where needed and logs in before
 * asking for data. List fetches share one routine, and both acquisition entry points share
 * another, differing in whether the user confirmed the run. Sessions and waiting windows are tied
 * to scopes, so they end before a result message appears; only the machine-type question
 * interrupts a run. Results go to caller buffers, the sheet's UI state, the device options and
 * values stored for the printer, so the order of reads and writes matters.
 */
#include "devtalk/device_talk_pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <strings.h>

#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_link.h"
#include "base/vendor_name.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/auth_messages.h"
#include "settings/user_key.h"
#include "model/option_lists.h"
#include "password_cipher.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/wait_animation.h"

namespace {

constexpr INT32 kCaptionWarning = 7, kCaptionInformation = 8, kMessageNoList = 154,
                kMessageLoginFailed = 441, kMessageDriverPassword = 447;

// The address (without USB) for PRINTER into OUT; 0 when found.
int FindAddress(HANDLE printer, const DevOptionArea* area, CHAR out[kDeviceAddressBytes]) {
  const std::u16string name = PrinterNameOf(printer);
  DWORD onUsb = 0;
  // Passes FALSE where RunAcquisition passes TRUE, and drops the USB answer, since callers of this
  // helper go on to open a device service session with the address.
  return QueryPrinterIPAddress(FALSE, DeviceLibraryModule(), name.c_str(), area, &onUsb, out);
}

// Owns one session and closes it at the end of the scope; a null session is allowed. Do not copy a
// filled scope, because both copies would clean up the same session. Where it stands among the
// other locals matters: locals declared later are destroyed first.
struct SessionScope {
  DeviceServiceSession* s;
  ~SessionScope() {
    if (s) PVRA_Cleanup(s);
  }
};

// The sheet's driver user password (UTF-16 in the sheet) in code page 1252.
void SheetPassword(BYTE* ui, CHAR out[kDevsvcDriverPasswordMax + 1]) {
  // Clearing first gives callers an empty password when the sheet has no device talk state, so
  // they can pass the buffer on without a check of their own.
  std::memset(out, 0, kDevsvcDriverPasswordMax + 1);
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  if (!t) return;
  // The sheet's field must fit in these 74 units with room for a zero after it, because the
  // conversion below is given length -1 and reads up to the terminator.
  WCHAR wide[74] = {};
  std::memcpy(wide, t->szDriverUserPassword, sizeof t->szDriverUserPassword);
  // A password that does not fit makes the conversion return 0, perhaps after writing part of the
  // text. Setting the first byte to zero turns that into an empty password instead of a truncated
  // one.
  if (WideCharToMultiByte(1252, 0, wide, -1, out, int(kDevsvcDriverPasswordMax) + 1, nullptr, nullptr) <= 0)
    out[0] = 0;
  out[kDevsvcDriverPasswordMax] = 0;
  // The plain-text copy is wiped before the stack space is given up; callers do the same with the
  // buffer they receive.
  cipher::Cleanse(wide, sizeof wide);
}

// Selects the device call in FetchList and, for header/footer and overlay, the sheet flag that
// marks the list as fetched. A new kind needs a case in both switches there, one for
// driver-account mode and one for the normal login.
enum class ListKind { kCopyProtect, kHeaderFooter, kOverlay, kProfile };

// How a fetch tells the user of a failure: the message without a specific
// reason (0: none), and the icons of the login and password messages.
struct FetchMessages {
  INT32 plainFailure;
  UINT loginIcon;
  UINT passwordIcon;
};

// Runs one list fetch from address lookup to message box. The inner block only records what went
// wrong; the box is chosen after the session and waiting window are gone. Returns TRUE only when
// the device call for the list succeeded.
BOOL FetchList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area, OEMDEV* settings,
               BYTE* ui, ListKind kind, BYTE* out, size_t outBytes, const FetchMessages& messages) {
  // The lists kept in the sheet have no place in the fax kit's sheet.
  if (!kSheetHoldsDeviceTalk && (kind == ListKind::kHeaderFooter || kind == ListKind::kOverlay)) return FALSE;
  INT32 message = 0;
  BOOL fetched = FALSE;
  // Declared outside the inner block so that it is still in scope when LastDeviceTalkFailure is
  // read further down.
  DeviceTalkScope talk;
  {
    const BOOL middleServer = area ? IsMiddleServerAuthSelected(area) : FALSE;
    // The old address is removed before the lookup, so a failed lookup leaves no earlier address
    // in the sheet.
    if (ui) std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
    CHAR address[kDeviceAddressBytes] = {};
    const ModelTable* mt = g_pModelTable;
    INT32 resetBefore = 0;
    DeviceServiceSession* s = nullptr;
    // The waiting window ends with this block, before any message is shown.
    CWaitAnimationWindow wait(printer);
    if (area && out && FindAddress(printer, area, address) == kAddressFound) {
      if (ui) std::memcpy(ui + sheet::kUiPrinterAddress, address, sizeof address);
      const double version = GetCurrentDeviceServiceVersion(area);
      if (version != 0) wait.Start(owner);
      // Read before the session opens, to be compared with the value after the fetch. Reading it
      // later could miss a flag raised while the session was being set up.
      if (mt && mt->bInterimAuthenticSetting && ui) ReadResetFlag(printer, &resetBefore);
      s = OpenDeviceServiceSession(version, block, address, printer);
    }
    // Declared after the waiting window and therefore destroyed before it: the session closes
    // first, then the window ends.
    SessionScope scope{s};
    if (s) {
      // The output is cleared only once a session is open. A device that cannot be reached leaves
      // the caller's earlier list as it was.
      std::memset(out, 0, outBytes);
      CHAR password[kDevsvcDriverPasswordMax + 1] = {};
      BOOL ok = FALSE;
      // In driver-account mode the sheet's driver password goes with the request itself, so the
      // middle-server refresh and LoginToDevice are skipped.
      if (IsDriverAccountMode(s)) {
        SheetPassword(ui, password);
        switch (kind) {
          case ListKind::kCopyProtect: ok = FetchCopyProtectPatternListForDriver(s, password, out); break;
          case ListKind::kHeaderFooter: ok = FetchHeaderFooterSettingForDriver(s, password, out); break;
          case ListKind::kOverlay: ok = FetchOverlayFileListForDriver(s, password, out); break;
          case ListKind::kProfile: ok = FetchProfileFileListForDriver(s, password, out); break;
        }
        // The detail text belongs to the session, so it has to be examined here, before the scope
        // closes it. Other failures leave the message at 0 and fall through to the talk failure or
        // the plain message.
        if (!ok && s->pszLastDetail && strcasecmp(s->pszLastDetail, "GeneralPasswordMismatch") == 0)
          message = kMessageDriverPassword;
        cipher::Cleanse(password, sizeof password);
      } else if (EnsureDeviceAccess(s) && RefreshMiddleServerSetting(s, block, printer)) {
        if (!LoginToDevice(kLoginAutomatic, s, printer, settings, area, middleServer)) {
          message = kMessageLoginFailed;
        } else {
          switch (kind) {
            case ListKind::kCopyProtect: ok = FetchCopyProtectPatternList(s, out); break;
            case ListKind::kHeaderFooter: ok = FetchHeaderFooterSetting(s, out); break;
            case ListKind::kOverlay: ok = FetchOverlayFileList(s, out); break;
            case ListKind::kProfile: ok = FetchProfileFileList(s, out); break;
          }
        }
      }
      if (ok) {
        SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
        if (t && mt && mt->bInterimAuthenticSetting) {
          INT32 count = 0, reset = 0;
          ReadUpdateCount(printer, &count);
          ReadResetFlag(printer, &reset);
          // The interim record is reloaded when the update count differs from the one the sheet
          // last saw, or when the reset flag went from 0 to 1 during this run. With an unchanged
          // count, 0 before and 1 now reloads; 1 before and 1 now does not.
          if (UINT32(count) != t->nLastUpdateCount || (resetBefore == 0 && reset == 1)) {
            t->nLastUpdateCount = UINT32(count);
            ReadInterimUI(printer, &t->InterimRecord);
          }
        }
        if (ui && kind == ListKind::kHeaderFooter) StoreField<UINT32>(ui, sheet::kUiDeviceHeaderFooterValid, 1);
        if (ui && kind == ListKind::kOverlay) StoreField<UINT32>(ui, sheet::kUiDeviceOverlayValid, 1);
        fetched = TRUE;
      }
    }
  }
  // A device that could not be talked to says why (its certificate is not
  // trusted, it did not answer in time ...) in place of the plain failure.
  const INT32 reason = fetched ? 0 : DeviceTalkFailureMessage(LastDeviceTalkFailure().szDetail);
  // The first matching case wins: wrong driver password, refused login, talk failure, then the
  // plain message. At most one box is shown, and a successful fetch shows none because message and
  // reason are then both 0.
  if (message == kMessageDriverPassword)
    ShowModelMessageBox(owner, kCaptionInformation, message, 0, MB_OK | messages.passwordIcon, 0, 0);
  else if (message == kMessageLoginFailed)
    ShowModelMessageBox(owner, kCaptionInformation, message, 0, MB_OK | messages.loginIcon, 0, 0);
  else if (reason)
    ShowModelMessageBox(owner, kCaptionWarning, reason, 0, MB_OK | MB_ICONWARNING, 0, 0);
  else if (!fetched && messages.plainFailure)
    ShowModelMessageBox(owner, kCaptionWarning, messages.plainFailure, 0, MB_OK | MB_ICONWARNING, 0, 0);
  return fetched;
}

constexpr FetchMessages kCopyProtectMessages{kMessageNoList, MB_ICONINFORMATION, MB_ICONWARNING};
constexpr FetchMessages kNotifyMessages{kMessageNoList, MB_ICONINFORMATION, MB_ICONINFORMATION};
// Quiet applies to the plain failure only: a refused login, a wrong driver password or a known
// talk failure is still shown.
constexpr FetchMessages kQuietMessages{0, MB_ICONINFORMATION, MB_ICONINFORMATION};

}  // namespace

// Creates and deletes its own communication block instead of using a sheet's, so it can run
// without a sheet. It has no driver-account branch and logs in for each fetch.
BOOL FetchDeviceFaxAbbrEntries(HWND owner, HANDLE printer, const OEMDEV* settings, const DevOptionArea* area,
                               size_t capacity, std::vector<std::vector<BYTE>>* entries) {
  if (!area || !entries) return FALSE;
  // Emptied at once so that entries from an earlier call cannot be taken for the result of a run
  // that fails.
  entries->clear();
  DeviceTalkScope talk;
  BOOL loginFailed = FALSE, fetched = FALSE;
  {
    const BOOL middleServer = IsMiddleServerAuthSelected(area);
    CHAR address[kDeviceAddressBytes] = {};
    // A failed lookup does not end the run here: the session is still attempted, with an empty
    // address.
    if (FindAddress(printer, area, address) != kAddressFound) address[0] = 0;
    // The waiting window ends with this block, before any message is shown.
    CWaitAnimationWindow wait(printer);
    const double version = GetCurrentDeviceServiceVersion(area);
    if (version != 0) wait.Start(owner);
    DeviceServiceComBlock* block = PVRACom_Create();
    if (!block) return FALSE;
    {
      // The session was opened on the block, so this inner scope closes it before PVRACom_Delete
      // releases the block. Merging the two scopes would reverse that order.
      SessionScope session{OpenDeviceServiceSession(version, block, address, printer)};
      DeviceServiceSession* s = session.s;
      if (s && RefreshMiddleServerSetting(s, block, printer)) {
        if (!LoginToDevice(kLoginAutomatic, s, printer, settings, area, middleServer)) loginFailed = TRUE;
        else fetched = CollectFaxAbbrEntries(s, entries, capacity);
      }
    }
    PVRACom_Delete(block);
  }
  if (loginFailed) ShowModelMessageBox(owner, kCaptionInformation, kMessageLoginFailed, 0, MB_OK | MB_ICONINFORMATION, 0, 0);
  return fetched;
}

// Works in two stages: the device is asked and its capability applied to the options, then the
// sheet's interim record and the stored user type are matched to the result. The second stage also
// runs when no session opened, but not when the address lookup failed or the sheet has no device
// talk state.
void QueryDeviceAuthSetting(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            BYTE* sheetUi, OEMDEV* settings) {
  if (!area || !block) return;
  DeviceTalkScope talk;
  if (sheetUi) std::memset(sheetUi + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  CHAR address[kDeviceAddressBytes] = {};
  if (FindAddress(printer, area, address) != kAddressFound) return;
  if (sheetUi) std::memcpy(sheetUi + sheet::kUiPrinterAddress, address, sizeof address);
  CWaitAnimationWindow wait(printer);
  const double version = GetCurrentDeviceServiceVersion(area);
  if (version != 0) wait.Start(owner);
  INT32 resetBefore = 0;
  // Must come before the session, because the check for a raised reset flag below compares this
  // value with the one read afterwards.
  if (sheetUi) ReadResetFlag(printer, &resetBefore);
  {
    WriteUpdateFlag(printer, 2);
    // Both cache marks are cleared before the session opens, so the answers come from the device
    // and not from what the block kept from an earlier talk.
    block->bConfigCached = block->bCapabilityCached = 0;
    SessionScope session{OpenDeviceServiceSession(version, block, address, printer)};
    if (session.s && RefreshMiddleServerSetting(session.s, block, printer) && area->AutoAcquisition)
      ApplyAuthCapabilityToSettings(session.s, area, nullptr);
    WriteUpdateFlag(printer, 1);
  }
  // The session is closed by now, so the counters and flags read below include what the talk
  // changed.
  SheetDeviceTalk* t = SheetDeviceTalkOf(sheetUi);
  if (!t) return;
  BYTE* p = settings ? reinterpret_cast<BYTE*>(settings) : nullptr;
  BYTE authType = 0;
  ReadAuthType(printer, g_szVendorName, &authType);
  INT32 count = 0, reset = 0, lastCount = 0;
  ReadUpdateCount(printer, &count);
  ReadResetFlag(printer, &reset);
  // Two memories of the update count are in play: lastCount is stored for the printer, while
  // nLastUpdateCount lives in the sheet. They can differ, so each has its own test below.
  const BOOL haveLast = ReadLastUpdateCount(printer, &lastCount);
  const bool resetRaised = resetBefore == 0 && reset == 1;
  const BOOL middleServer = IsMiddleServerAuthSelected(area);
  // Sets user type 0 in both places that hold it, the private settings and the value stored for
  // the printer, so the two do not drift apart. The settings may be null; the stored value is
  // written regardless.
  auto publicUser = [&] {
    if (p) p[credential_offsets::kUserType] = 0;
    WriteUserType(printer, g_szVendorName, 0);
  };
  // A changed count or raised reset flag reloads the interim record. Otherwise the stored
  // authentication type is checked against the selection, 4 being the value paired with the middle
  // server: with the middle server selected and type 2 stored, the user type becomes 0 and type 4
  // is written.
  if (UINT32(count) != t->nLastUpdateCount || resetRaised) {
    t->nLastUpdateCount = UINT32(count);
    ReadInterimUI(printer, &t->InterimRecord);
  } else if ((middleServer && authType != 4) || (!middleServer && authType == 4)) {
    publicUser();
    if (middleServer) WriteAuthType(printer, g_szVendorName, 4);
  }
  // Tests the printer's stored count, independently of the sheet's. With count 5, sheet count 5
  // and stored count 4, the record above is not reloaded, but 5 is stored here and, with a middle
  // server, the user type becomes 0.
  if (!haveLast || count != lastCount || resetRaised) {
    WriteLastUpdateCount(printer, count);
    if (middleServer) publicUser();
  }
}

DWORD VerifyUserOnDevice(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                         const OEMDEV* settings, LPSTR detail, DWORD size, BOOL useInterim) {
  CHAR address[kDeviceAddressBytes] = {};
  // Cleared before any return, so the caller finds an empty detail when the address is missing. It
  // also supplies the terminator for the copies below, which write at most size - 1 characters: a
  // size of 16 allows 15.
  if (detail && size) std::memset(detail, 0, size);
  if (!area || FindAddress(printer, area, address) != kAddressFound) return 0;
  DeviceTalkScope talk;
  WriteUpdateFlag(printer, 0);
  CWaitAnimationWindow wait(printer);
  const double version = GetCurrentDeviceServiceVersion(area);
  if (version != 0) wait.Start(owner);
  SessionScope session{OpenDeviceServiceSession(version, block, address, printer)};
  DeviceServiceSession* s = session.s;
  if (!s) {
    // Why no session opened (the certificate is not trusted ...).
    if (detail && size)
      std::memcpy(detail, LastDeviceTalkFailure().szDetail,
                  std::min<size_t>(strnlen(LastDeviceTalkFailure().szDetail, 63), size - 1));
    return 1;
  }
  if (!IsDriverAccountMode(s) && !RefreshMiddleServerSetting(s, block, printer)) return DWORD(s->nLastResult);
  // The login's own return value is not used; the result code and detail are read from the
  // session. Both are taken before the scope closes it.
  LoginToDevice(kLoginVerify, s, printer, settings, area, useInterim);
  if (detail && size) {
    std::memset(detail, 0, size);
    if (s->pszLastDetail)
      std::memcpy(detail, s->pszLastDetail, std::min<size_t>(strnlen(s->pszLastDetail, 259), size - 1));
  }
  WriteUpdateFlag(printer, 1);
  return DWORD(s->nLastResult);
}

BOOL FetchDeviceCopyProtectList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                OEMDEV* settings, BYTE* sheetUi, BYTE* list) {
  return FetchList(owner, printer, block, area, settings, sheetUi, ListKind::kCopyProtect, list,
                   kDevsvcCopyProtectBytes, kCopyProtectMessages);
}

BOOL FetchDeviceHeaderFooterList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                 OEMDEV* settings, BYTE* sheetUi) {
  // The destination is an offset into the sheet state, so a null sheet has to be refused before
  // the address is computed.
  if (!sheetUi) return FALSE;
  return FetchList(owner, printer, block, area, settings, sheetUi, ListKind::kHeaderFooter,
                   sheetUi + sheet::kUiDeviceHeaderFooter, kDevsvcHeaderFooterBytes, kNotifyMessages);
}

BOOL FetchDeviceOverlayList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            OEMDEV* settings, BYTE* sheetUi) {
  if (!sheetUi) return FALSE;
  return FetchList(owner, printer, block, area, settings, sheetUi, ListKind::kOverlay,
                   sheetUi + sheet::kUiDeviceOverlayList, kDevsvcOverlayBytes, kQuietMessages);
}

BOOL FetchDeviceOverlayListNotify(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                                  OEMDEV* settings, BYTE* sheetUi) {
  if (!sheetUi) return FALSE;
  return FetchList(owner, printer, block, area, settings, sheetUi, ListKind::kOverlay,
                   sheetUi + sheet::kUiDeviceOverlayList, kDevsvcOverlayBytes, kNotifyMessages);
}

BOOL FetchDeviceProfileList(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                            OEMDEV* settings, BYTE* sheetUi, BYTE* list) {
  return FetchList(owner, printer, block, area, settings, sheetUi, ListKind::kProfile, list, kDevsvcProfileBytes,
                   kQuietMessages);
}

// Collects the arguments from the page context and passes them to the matching fetch. The list
// argument is used by copy-protect and profile only; the other kinds write into the sheet's UI
// state.
BOOL FetchSheetDeviceList(HWND owner, const void* ctx, SheetDeviceList kind, BYTE* list) {
  BYTE* ui = GetSheetUiState(ctx);
  DeviceServiceComBlock* block = nullptr;
  if (ui && kSheetHoldsDeviceTalk) block = LoadField<DeviceServiceComBlock*>(ui, sheet::kUiDeviceAuthInfo);
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  DevOptionArea* area = GetSheetDevOptions(ctx);
  OEMDEV* settings = GetSheetDocSettings(ctx);
  switch (kind) {
    case SheetDeviceList::kCopyProtect:
      return FetchDeviceCopyProtectList(owner, printer, block, area, settings, ui, list);
    case SheetDeviceList::kHeaderFooter:
      return FetchDeviceHeaderFooterList(owner, printer, block, area, settings, ui);
    case SheetDeviceList::kOverlay:
      return FetchDeviceOverlayList(owner, printer, block, area, settings, ui);
    case SheetDeviceList::kOverlayNotify:
      return FetchDeviceOverlayListNotify(owner, printer, block, area, settings, ui);
    case SheetDeviceList::kProfile:
      return FetchDeviceProfileList(owner, printer, block, area, settings, ui, list);
  }
  // Reached only by a value outside the enumerators handled above.
  return FALSE;
}

namespace {

using IsEnableBdcFn = decltype(&DDProc_IsEnableBdcLib);
using StatusUsbFn = decltype(&DDProc_GetPrinterStatus_USB);
using DeleteStatusUsbFn = decltype(&DDProc_DeletePrinterStatus_USB);
using SupportUsbFn = decltype(&DDProc_IsSupportModel_USB);
using OptionUsbFn = decltype(&DDProc_OptionRequest_USB);
using TrayUsbFn = decltype(&DDProc_InputTrayStatus_USB);
using Mib2Fn = decltype(&DDProc_GetPrinterInfo_MIB2);

// Strides of the arrays built in BuildDeviceOptionRequest. The same memory is handed to the device
// library and read back as its item structures, so these sizes must match those structures.
constexpr size_t kOptionItemBytes = 64, kTrayItemBytes = 228;
constexpr INT32 kMessageBidiOff = 152, kMessageNotSupported = 153, kMessageOtherMachine = 438;

// Credentials and interim record once per sheet, as the sheet exports do.
void CredentialsAndInterimOnce(HANDLE printer, OEMDEV* settings, const DevOptionArea* area, SheetDeviceTalk* t) {
  const ModelTable* mt = g_pModelTable;
  if (!t) return;
  // The flag is set after the attempt whatever its outcome, so a sheet does not load credentials
  // again over values changed since. Without settings it stays clear and a later call can still
  // load them.
  if (!t->bCredentialsLoaded && settings) {
    BOOL taken = FALSE;
    LoadUserCredentials(printer, g_szVendorName, settings, IsMiddleServerAuthSelected(area),
                        mt && mt->bUseDefaultLoginUserName, &taken, mt, area);
    t->bCredentialsLoaded = 1;
  }
  // Marked as copied even when the model has no interim setting or the read fails, so the
  // temporary record is written at most once per sheet.
  if (!t->bInterimCopied) {
    if (mt && mt->bInterimAuthenticSetting && ReadInterimUI(printer, &t->InterimRecord))
      WriteInterimUITmp(printer, &t->InterimRecord);
    t->bInterimCopied = 1;
  }
}

// How one acquisition run ended: the answer, and the message to show
// (caption, text, icon; text 0 for none).
struct AcquireOutcome {
  BOOL answer = FALSE;
  INT32 caption = 0, text = 0;
  UINT icon = 0;
};

// Runs one acquisition and returns its message instead of showing it. The confirmed flag decides
// whether general failures carry a text and whether a different machine type is questioned. Once
// the device has answered the option and tray query, the answer stays TRUE, even if the session or
// encryption step then fails.
AcquireOutcome RunAcquisition(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                              OEMDEV* settings, BYTE* ui, DeviceOptionRequest* request, bool confirmed, BOOL* declined,
                              BOOL* reset, BOOL* capabilityChanged) {
  AcquireOutcome out;
  DeviceTalkScope talk;
  // The waiting window ends with the run, before its message is shown.
  CWaitAnimationWindow wait(printer);
  // Without confirmation the failure is silent and only the FALSE answer reports it.
  auto fail = [&](INT32 text) {
    if (confirmed) {
      out.caption = kCaptionWarning;
      out.text = text;
      out.icon = MB_ICONWARNING;
    }
    out.answer = FALSE;
    return out;
  };
  SheetDeviceTalk* t = SheetDeviceTalkOf(ui);
  if (t) t->bAcquisitionStarted = t->bDeviceAnswered = 0;
  request->bKeyAcquired = 0;
  if (ui) std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  CHAR address[kDeviceAddressBytes] = {};
  DWORD onUsb = 0;
  const std::u16string name = PrinterNameOf(printer);
  const int code = QueryPrinterIPAddress(TRUE, DeviceLibraryModule(), name.c_str(), area, &onUsb, address);
  // Codes in this USB range map in order to consecutive messages, so code 5 gives 290; other codes
  // give the plain message. Changing the order of the codes would change the texts shown.
  if (code != kAddressFound) return fail(code >= kAddressUsbNoBidi && code <= kAddressUsbJobsQueued ? 290 + (code - 5)
                                                                                                    : kMessageNoList);
  if (ui) std::memcpy(ui + sheet::kUiPrinterAddress, address, sizeof address);
  if (t) t->bOnUsb = onUsb;
  if (!onUsb) {
    auto enabled = DeviceLibraryFunction<IsEnableBdcFn>(kDDProc_IsEnableBdcLib);
    if (!enabled || !enabled()) return fail(kMessageBidiOff);
  }
  if (t) t->bAcquisitionStarted = 1;
  // Frees the previous run's arrays and wipes its key before new ones are built. The request must
  // therefore hold valid or null pointers on entry, never uninitialized ones.
  FreeDeviceOptionRequest(request);
  if (!BuildDeviceOptionRequest(request, area)) return fail(kMessageNoList);
  wait.Start(owner);
  if (onUsb) {
    auto status = DeviceLibraryFunction<StatusUsbFn>(kDDProc_GetPrinterStatus_USB);
    auto release = DeviceLibraryFunction<DeleteStatusUsbFn>(kDDProc_DeletePrinterStatus_USB);
    auto support = DeviceLibraryFunction<SupportUsbFn>(kDDProc_IsSupportModel_USB);
    auto options = DeviceLibraryFunction<OptionUsbFn>(kDDProc_OptionRequest_USB);
    auto trays = DeviceLibraryFunction<TrayUsbFn>(kDDProc_InputTrayStatus_USB);
    // The sheet keeps the status handle after the run, so the previous one is released here. The
    // pointer is cleared before the new query, which leaves no reference to the released handle.
    if (t && t->pUsbStatus && release) release(t->pUsbStatus);
    if (t) t->pUsbStatus = nullptr;
    PrinterStatusBlock* handle = status ? status(printer) : nullptr;
    if (t) t->pUsbStatus = handle;
    if (!handle) return fail(kMessageNoList);
    if (!support || !support(nullptr, handle)) return fail(kMessageNotSupported);
    // A missing library function is not a failure here: the answers then keep the zeros they were
    // allocated with.
    if (request->nOptions && options)
      options(nullptr, handle, request->nOptions, reinterpret_cast<MibOptionItem*>(request->pOptions));
    if (request->nTrays && trays) trays(nullptr, handle, request->nTrays, reinterpret_cast<TrayMediaItem*>(request->pTrays));
  } else {
    PVRA_AccessWarmUp();
    auto mib2 = DeviceLibraryFunction<Mib2Fn>(kDDProc_GetPrinterInfo_MIB2);
    INT32 success = 0;
    // Two results are told apart: a failed call gives the plain message, while a completed call
    // with success still 0 means the model is not supported.
    if (!mib2 || !mib2(kAcquireMaskSheet, 0, address, &success, request->nOptions,
                       reinterpret_cast<MibOptionItem*>(request->pOptions), request->nTrays,
                       reinterpret_cast<TrayMediaItem*>(request->pTrays)))
      return fail(kMessageNoList);
    if (!success) return fail(kMessageNotSupported);
  }
  if (t) t->bDeviceAnswered = 1;
  const auto* items = reinterpret_cast<const AcquiredOptionItem*>(request->pOptions);
  const int itemCount = int(request->nOptions);
  if (confirmed && !area->AutoAcquisition && !IsAcquiredMachineTypeSelected(area, itemCount, items)) {
    wait.Stop();  // never over a message
    if (ShowModelMessageBox(owner, kCaptionInformation, kMessageOtherMachine, 0, MB_YESNO | MB_ICONQUESTION, 0,
                            0) != IDYES) {
      // Declining counts as a completed run: the answer is TRUE and no message follows. The
      // options are left unreset and no session is opened.
      if (declined) *declined = TRUE;
      out.answer = TRUE;
      return out;
    }
    // The device's machine type: the options start again from the model's
    // defaults; the switches, address mode and manual address stay.
    const DevOptionArea& d = g_DefaultDevOption;
    std::memcpy(area->Trays, d.Trays, sizeof area->Trays);
    area->EncryptionKey = d.EncryptionKey;
    std::memcpy(area->EncryptedKey, d.EncryptedKey, sizeof area->EncryptedKey);
    area->EncryptedKeyLength = d.EncryptedKeyLength;
    area->nDevOptions = d.nDevOptions;
    std::memcpy(area->DevOptionSel, d.DevOptionSel, sizeof area->DevOptionSel);
    if (reset) *reset = TRUE;
    wait.Start(owner);
  }
  out.answer = TRUE;
  // Authentication capability and encryption setting come through a device service session, which
  // is opened only for a device that is not on USB.
  if (onUsb) return out;
  block->bConfigCached = block->bCapabilityCached = 0;
  // The version comes from the answers just received, not from the selected options as in the
  // other routines. Version 0 ends the run successfully without a session.
  const double version = GetAcquiredDeviceServiceVersion(itemCount, items);
  if (version == 0) return out;
  SessionScope session{OpenDeviceServiceSession(version, block, address, printer)};
  DeviceServiceSession* s = session.s;
  if (!s) {
    // The acquisition the user asked for tells why the device could not be
    // talked to.
    if (confirmed)
      if (const INT32 reason = DeviceTalkFailureMessage(LastDeviceTalkFailure().szDetail)) {
        out.caption = kCaptionWarning;
        out.text = reason;
        out.icon = MB_ICONWARNING;
      }
    return out;
  }
  if (RefreshMiddleServerSetting(s, block, printer)) {
    BOOL changed = FALSE;
    request->bAuthChanged = ApplyAuthCapabilityToSettings(s, area, &changed);
    if (capabilityChanged) *capabilityChanged = changed;
  }
  const ModelTable* mt = g_pModelTable;
  if (mt && mt->bEncryptionKey) {
    // Has to precede the login below, which uses these settings. The middle-server choice is also
    // read from the options again there, because applying the capability may have changed it.
    CredentialsAndInterimOnce(printer, settings, area, t);
    BOOL ok = FALSE;
    if (IsDriverAccountMode(s)) {
      CHAR password[kDevsvcDriverPasswordMax + 1] = {};
      SheetPassword(ui, password);
      ok = FetchPrinterEncryptionSettingForDriver(s, password, request->pKeyAnswer);
      cipher::Cleanse(password, sizeof password);
      if (!ok && s->pszLastDetail && strcasecmp(s->pszLastDetail, "GeneralPasswordMismatch") == 0)
        out.text = kMessageDriverPassword;
    } else if (!LoginToDevice(kLoginAutomatic, s, printer, settings, area, IsMiddleServerAuthSelected(area))) {
      out.text = kMessageLoginFailed;
    } else {
      ok = FetchPrinterEncryptionSetting(s, request->pKeyAnswer);
    }
    request->bKeyAcquired = ok ? 1 : 0;
    // Set without looking at the confirmed flag, so a refused login or wrong driver password is
    // reported even by the silent acquisition.
    if (out.text) {
      out.caption = kCaptionInformation;
      out.icon = MB_ICONINFORMATION;
    }
  }
  return out;
}

// The run has returned by the time this is called, so its session and waiting window are already
// gone when the box opens.
BOOL ShowOutcome(HWND owner, const AcquireOutcome& o) {
  if (o.text) ShowModelMessageBox(owner, o.caption, o.text, 0, MB_OK | o.icon, 0, 0);
  return o.answer;
}

}  // namespace

// Collects the keys first, then allocates, and changes the request and options only after every
// allocation succeeded. On failure both are as they were. Existing option and tray arrays are not
// freed here, so call FreeDeviceOptionRequest first when reusing a request.
BOOL BuildDeviceOptionRequest(DeviceOptionRequest* request, DevOptionArea* area) {
  if (!request || !area) return FALSE;
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  const ModelTable* mt = g_pModelTable;
  std::vector<const char*> options;
  for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i) options.push_back(list[i].szKey);
  std::vector<const InTrayOption*> trays;
  // Stops at the end of the list, at the size of the tray table or after 4096 positions, whichever
  // comes first.
  for (int i = 0; mt && i < 4096 && trays.size() < size_t(kDevOptionTrays); ++i) {
    const auto* tray = OptionAt<InTrayOption>(mt->pInTrayList, i);
    if (!tray) break;
    // Skipping value 7 closes the gap: list values 1, 7, 2 become entries 0 and 1 with values 1
    // and 2. The entry index is therefore not the list index.
    if (tray->nValue != 7) trays.push_back(tray);
  }
  // The extra item keeps the allocation size above zero. For an empty list calloc could otherwise
  // return null, which the check below would take for a lack of memory.
  auto* optionItems = static_cast<BYTE*>(std::calloc(options.size() + 1, kOptionItemBytes));
  auto* trayItems = static_cast<BYTE*>(std::calloc(trays.size() + 1, kTrayItemBytes));
  BYTE* key = request->pKeyAnswer ? request->pKeyAnswer : static_cast<BYTE*>(std::calloc(1, kDevsvcEncryptionBytes));
  if (!optionItems || !trayItems || !key) {
    std::free(optionItems);
    std::free(trayItems);
    // An answer buffer the request already owned must survive the failure; only one allocated here
    // is freed.
    if (key != request->pKeyAnswer) std::free(key);
    return FALSE;
  }
  // At most 31 characters are copied into zeroed memory, so each key stays terminated within its
  // first 32 bytes.
  for (size_t i = 0; i < options.size(); ++i)
    std::memcpy(optionItems + i * kOptionItemBytes, options[i], strnlen(options[i], 31));
  for (size_t i = 0; i < trays.size(); ++i) {
    std::memcpy(trayItems + i * kTrayItemBytes, trays[i]->szKey, strnlen(trays[i]->szKey, 31));
    // The same tray order is written to the device options: the key with its terminator in bytes 0
    // to 31 and the tray number at 32, which makes the 36 bytes cleared here. Entries beyond the
    // collected trays are not touched.
    BYTE* head = area->Trays[i].reserved_0;
    std::memset(head, 0, 36);
    std::memcpy(head, trays[i]->szKey, strnlen(trays[i]->szKey, 31));
    StoreField<INT32>(head, 32, trays[i]->nValue);
  }
  request->nOptions = UINT32(options.size());
  request->pOptions = optionItems;
  request->nTrays = UINT32(trays.size());
  request->pTrays = trayItems;
  request->pKeyAnswer = key;
  return TRUE;
}

void FreeDeviceOptionRequest(DeviceOptionRequest* request) {
  if (!request) return;
  std::free(request->pOptions);
  std::free(request->pTrays);
  // The buffer can hold the device's encryption key, so it is wiped before its memory is released.
  if (request->pKeyAnswer) cipher::Cleanse(request->pKeyAnswer, kDevsvcEncryptionBytes);
  std::free(request->pKeyAnswer);
  request->nOptions = request->nTrays = 0;
  // Null pointers and zero counts make a second call harmless and let BuildDeviceOptionRequest
  // allocate a new answer buffer.
  request->pOptions = request->pTrays = request->pKeyAnswer = nullptr;
}

// The unconfirmed form: it does not ask about another machine type, so it does not reset the
// options to the defaults either.
BOOL AcquireDeviceInfo(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                       OEMDEV* settings, BYTE* sheetUi, DeviceOptionRequest* request) {
  if (!area || !block || !request) return FALSE;
  return ShowOutcome(owner, RunAcquisition(owner, printer, block, area, settings, sheetUi, request, false, nullptr,
                                           nullptr, nullptr));
}

BOOL ReacquireDeviceInfo(HWND owner, HANDLE printer, DeviceServiceComBlock* block, DevOptionArea* area,
                         OEMDEV* settings, BYTE* sheetUi, DeviceOptionRequest* request, BOOL* declined, BOOL* reset,
                         BOOL* capabilityChanged) {
  // Set before the argument check, so the caller can read all three flags even after an immediate
  // FALSE.
  if (declined) *declined = FALSE;
  if (reset) *reset = FALSE;
  if (capabilityChanged) *capabilityChanged = FALSE;
  if (!area || !block || !request) return FALSE;
  return ShowOutcome(owner, RunAcquisition(owner, printer, block, area, settings, sheetUi, request, true, declined,
                                           reset, capabilityChanged));
}
