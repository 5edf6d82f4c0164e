/*
 * Asks a printer's device one of three questions and turns the answer into lines of text.
 * Bidi_DeviceReport reads the stored device settings into a local area, finds the network address
 * and hands both to Check or Login; Options looks up the address itself because it accepts USB
 * too. The helpers return the text and set the result through a pointer that starts as
 * kNotAnswered. One DeviceTalkScope spans the run, so FailureLines reads a failure of this run and
 * not an older one. Only Options stores the device settings back.
 */
#include "devtalk/device_report.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/device_service_caps.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_link.h"
#include "devtalk/device_service.h"
#include "devtalk/device_talk_pages.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "files/settings_exports.h"
#include "model/auth_messages.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "password_cipher.h"
#include "plat/spooler.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"

namespace {

// The return values of Bidi_DeviceReport. kNotAnswered also stands for a refused login and for
// settings that could not be read.
constexpr DWORD kAnswered = 0, kNotAnswered = 1, kBadArguments = 2;

// Widens byte by byte; null gives an empty text. The unsigned cast matters: 0xE9 becomes U+00E9,
// where a signed char would give 0xFFE9.
std::u16string Wide(const char* text) {
  std::u16string w;
  for (const char* p = text; p && *p; ++p) w += char16_t(static_cast<unsigned char>(*p));
  return w;
}

// The report holds one item a line, so breaks inside a message must go. A space with its break is
// replaced first, which keeps two spaces from appearing; single breaks follow.
std::u16string Message(INT32 n) {
  WCHAR text[kMessageSlotUnits] = {};
  GetModelMessageText(n, text, kMessageSlotUnits - 1);
  std::u16string s(text);
  // A message's line breaks join the report's line.
  for (size_t at; (at = s.find(u" \n")) != std::u16string::npos;) s.replace(at, 2, u" ");
  for (auto& c : s)
    if (c == u'\n') c = u' ';
  return s;
}

// The last failure of the talk as an error line, with its detail.
std::u16string FailureLines(const char* fallback) {
  // The failure is the thread's last one, so this must run before another device call replaces it.
  // A detail without a message of its own gets the fallback text.
  const DeviceTalkFailure& f = LastDeviceTalkFailure();
  const INT32 message = DeviceTalkFailureMessage(f.szDetail);
  std::u16string lines = u"error: " + (message ? Message(message) : Wide(fallback)) + u"\n";
  if (f.szDetail[0]) lines += u"detail: " + Wide(f.szDetail) + u"\n";
  return lines;
}

// The capability's text at AT (WIDTH bytes), cut at its terminator.
std::string CapText(const BYTE* cap, size_t at, size_t width) {
  return std::string(reinterpret_cast<const char*>(cap + at), strnlen(reinterpret_cast<const char*>(cap + at), width));
}

// Reports the configuration and the authentication capability. The credentials are not touched,
// and nothing is logged in.
std::u16string Check(HANDLE printer, const DevOptionArea& area, LPCSTR address, DWORD* result) {
  std::u16string out;
  const double version = GetCurrentDeviceServiceVersion(&area);
  if (version == 0) {
    *result = kNotAnswered;
    return u"error: the printer's machine type has no device web service\n";
  }
  DeviceServiceComBlock* block = PVRACom_Create();
  // The result keeps the kNotAnswered that Bidi_DeviceReport set.
  if (!block) return u"error: no memory\n";
  DeviceServiceSession* s = OpenDeviceServiceSession(version, block, address, printer);
  // Two cases meet here: a failed open has already freed its session and gives null, while a
  // failed fetch leaves a session that the cleanup below must end.
  if (!s || !FetchAuthCapability(block, s)) {
    *result = kNotAnswered;
    out += FailureLines("the printer's web service did not answer");
  } else {
    *result = kAnswered;
    const BYTE* cfg = s->config;
    out += u"web service: port " + Wide(std::to_string(s->wPort).c_str()) + u", " +
           (cfg[kCfgSecure] ? u"TLS, the device verified" : u"configuration in plain text") + u", access " +
           (s->bAccessMode ? u"over TLS" : u"in plain text") + u"\n";
    out += u"driver account: " + std::u16string(LoadField<uint32_t>(cfg, kCfgDriverAccount) ? u"yes" : u"no") + u"\n";
    const BYTE* cap = s->capability;
    out += u"authentication: " + Wide(CapText(cap, kCapAuthType, 32).c_str()) + u"\n";
    out += u"account track: " + Wide(CapText(cap, kCapAccountTrack, 32).c_str()) + u"\n";
    out += u"logins without credentials: " + std::u16string(cap[kCapNoCredential] ? u"yes" : u"no") + u"\n";
    // The count comes from the device, so it is capped at what the capability block holds. A
    // negative count prints no server.
    const int servers = std::min<int>(LoadField<int16_t>(cap, kCapServerCount), int(kCapServerMax));
    for (int i = 0; i < servers; ++i) {
      // A server entry is a 16-bit number followed by its name, which fills the rest of the entry.
      const BYTE* e = cap + kCapServers + size_t(i) * kCapServerBytes;
      out += u"authentication server " + Wide(std::to_string(LoadField<uint16_t>(e, 0)).c_str()) + u": " +
             Wide(CapText(e, 2, kCapServerBytes - 2).c_str()) + u"\n";
    }
  }
  if (s) PVRA_Cleanup(s);
  PVRACom_Delete(block);
  return out;
}

// First brings the authentication options in area up to date, then loads the stored credentials to
// suit them, then has the device check them. The updated area is used for this run and is not
// stored here.
std::u16string Login(HANDLE printer, DevOptionArea& area, LPCSTR address, DWORD* result) {
  DeviceServiceComBlock* block = PVRACom_Create();
  // Which credentials the device takes follows from how it authenticates
  // now, as when a sheet opens or a job starts, not from what the printer
  // kept when it was last asked (the user's name is sent only when the
  // device authenticates users).
  const double version = GetCurrentDeviceServiceVersion(&area);
  // Without a block or a web-service version no session is opened, and the options stay as the
  // printer keeps them.
  if (DeviceServiceSession* s = block && version != 0 ? OpenDeviceServiceSession(version, block, address, printer)
                                                      : nullptr) {
    if (FetchAuthCapability(block, s)) ApplyAuthCapabilityToSettings(s, &area, nullptr);
    PVRA_Cleanup(s);
  }
  auto settings = std::make_unique<OEMDEV>();
  std::memcpy(settings.get(), &g_DefaultDocSettings, sizeof(OEMDEV));
  const ModelTable* mt = g_pModelTable;
  BOOL taken = FALSE;
  // Must follow the capability step above, which can change the selected authentication; the
  // credentials are loaded according to this answer.
  const BOOL middleServer = IsMiddleServerAuthSelected(&area);
  LoadUserCredentials(printer, g_szVendorName, settings.get(), middleServer, mt && mt->bUseDefaultLoginUserName,
                      &taken, mt, &area);
  std::u16string out;
  const BYTE* p = reinterpret_cast<const BYTE*>(settings.get());
  WCHAR user[82] = {};
  // 162 bytes are 81 characters; the 82nd stays zero and ends the name.
  std::memcpy(user, p + credential_offsets::kUserName, 162);
  out += u"user: " + std::u16string(p[credential_offsets::kUserType] == 1 ? user : u"(public user)") + u"\n";
  CHAR detail[260] = {};
  // Uses the same block as the session above, so a configuration and capability cached there need
  // not be asked for again.
  const DWORD code = VerifyUserOnDevice(nullptr, printer, block, &area, settings.get(), detail, sizeof detail,
                                        middleServer);
  PVRACom_Delete(block);
  // The settings hold the user's credentials, so they are wiped before the memory is freed.
  cipher::Cleanse(settings.get(), sizeof(OEMDEV));
  const WCHAR* text = GetAuthResultMessage(INT32(code), detail);
  out += u"result: " + std::u16string(text ? text : u"") + u"\n";
  if (detail[0]) out += u"detail: " + Wide(detail) + u"\n";
  *result = code == 0 ? kAnswered : kNotAnswered;
  return out;
}

// Reads the installed options over USB or the network, lists them, and writes the area back only
// if a byte of it differs. A refused write changes the text but not the result, since the device
// did answer.
std::u16string Options(HANDLE printer, LPCWSTR printerName, DevOptionArea& area, DWORD* result) {
  DevOptionArea before = area;
  BOOL optionsChanged = FALSE, traysChanged = FALSE;
  DWORD onUsb = 0;
  CHAR address[kDeviceAddressBytes] = {};
  // The code is not looked at. With no address found, onUsb stays 0 and the address stays empty,
  // and the code of AcquireDeviceOptions is the one reported.
  QueryPrinterIPAddress(TRUE, DeviceLibraryModule(), printerName, &area, &onUsb, address);
  if (!onUsb) PVRA_AccessWarmUp();
  const int code = AcquireDeviceOptions(kAcquireMaskSheet, 0, onUsb, address, DeviceLibraryModule(), printerName,
                                        g_pModelTable, g_pDeviceOptionTable, g_pMediaTypeLists, &area,
                                        &optionsChanged, &traysChanged);
  if (code != 0) {
    *result = kNotAnswered;
    return u"error: the printer's installed options could not be read (" + Wide(std::to_string(code).c_str()) +
           u")\n";
  }
  *result = kAnswered;
  std::u16string out;
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i) {
    if (!list[i].pValues) continue;
    const int n = OptionListCount(list[i].pValues);
    if (n == 0) continue;  // the model offers no value of it
    // An index outside the list prints as "?", which can happen for a stored selection that the
    // model's list does not cover.
    auto keyOf = [&](INT32 k) { return k >= 0 && k < n ? Wide(list[i].pValues[k].szKey) : u"?"; };
    out += Wide(list[i].szKey) + u": " + keyOf(area.DevOptionSel[i]);
    if (before.DevOptionSel[i] != area.DevOptionSel[i]) out += u" (was " + keyOf(before.DevOptionSel[i]) + u")";
    out += u"\n";
  }
  // Stored when the answers changed what the printer keeps.
  if (std::memcmp(&before, &area, sizeof area) != 0) {
    // The comparison above covers the whole area, so a change in the tray media alone is stored
    // too, although the lines above list only options.
    const DWORD rc = SetPrinterDataW(printer, u"DevOption", REG_BINARY, reinterpret_cast<const BYTE*>(&area),
                                     sizeof area);
    out += rc == ERROR_SUCCESS ? u"stored: the printer's device settings\n"
                               : u"not stored: only the printer's administrator may change its device settings\n";
  } else {
    out += u"unchanged: the printer's device settings\n";
  }
  return out;
}

}  // namespace

// Checks its arguments, reads the printer's settings and picks the helper. Failures past the
// argument checks still come with an error line in text.
ZEMRA_EXPORT DWORD Bidi_DeviceReport(HANDLE printer, LPCWSTR printerName, DWORD what, LPWSTR text, DWORD units) {
  if (!text || units == 0) return kBadArguments;
  // Done before the other arguments are checked, so a caller with a bad printer or question still
  // gets a terminated, empty text.
  text[0] = 0;
  if (!printer || !printerName || what > kDeviceReportOptions) return kBadArguments;
  DeviceTalkScope talk;
  DevOptionArea area{};
  DWORD result = kNotAnswered;
  std::u16string out;
  if (ReadPrinterDevOption(printer, &area) != 0) {
    out = u"error: the printer's device settings could not be read\n";
  } else if (what == kDeviceReportOptions) {
    out = Options(printer, printerName, area, &result);
  } else {
    CHAR address[kDeviceAddressBytes] = {};
    DWORD onUsb = 0;
    // USB is not allowed here, because the configuration check and the login talk to a network
    // address.
    const int code = QueryPrinterIPAddress(FALSE, DeviceLibraryModule(), printerName, &area, &onUsb, address);
    if (code != kAddressFound) {
      out = u"error: the printer's network address was not found (" + Wide(std::to_string(code).c_str()) + u")\n";
    } else {
      out = u"address: " + Wide(address) + u"\n";
      out += what == kDeviceReportCheck ? Check(printer, area, address, &result) : Login(printer, area, address, &result);
    }
  }
  // Copies at most units - 1 characters and terminates; a longer report is cut.
  lstrcpynW(text, out.c_str(), int(units));
  return result;
}
