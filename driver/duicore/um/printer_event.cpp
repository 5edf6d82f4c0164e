// Printer events and printer initialisation: the spooler tells the library
// about a printer's life, and a new printer gets its printer data.
#include <cstring>
#include <memory>
#include <new>

#include "fax_credentials.h"
#include "files/cipher.h"
#include "files/preset_sheet.h"
#include "uicore.h"
#include "watermark_store.h"

namespace uicore {
namespace {

class Printer {
 public:
  Printer(LPCWSTR name, DWORD access) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    if (!name || !OpenPrinterW(name, &h_, &d)) h_ = nullptr;
  }
  ~Printer() {
    if (h_) ClosePrinter(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

DWORD ReadDword(HANDLE printer, const char16_t* name, DWORD* value, DWORD* got) {
  DWORD type = 0;
  *got = 0;
  return GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(value), 4, got);
}

// The calling user's stored credentials taken into the context's settings
// (a record whose passwords do not fit their fields is not taken).
void LoadUserCredentials(HANDLE printer, FaxContext* c, bool interimRule) {
  BYTE record[faxcred::kCredentialRecordSize] = {};
  const INT16 serverSetting = 1;
  std::memcpy(record + 350, &serverSetting, 2);
  ReadStoredCredentials(printer, VendorName(), record, interimRule, ModelSwitches().useLoginUserName);
  faxcred::ApplyToSettings(faxcred::kCredentialFields, record, reinterpret_cast<BYTE*>(&c->oemdev));
  SecureZeroMemory(record, sizeof(record));
}

}  // namespace

BOOL SetInitializeDataFlag(LPCWSTR name) {
  Printer p(name, PRINTER_ALL_ACCESS);
  DWORD one = 1;
  return p.get() && SetPrinterDataW(p.get(), const_cast<LPWSTR>(u"InitializeData"), REG_DWORD,
                                    reinterpret_cast<BYTE*>(&one), 4) == ERROR_SUCCESS;
}

BOOL IsPrinterInitialized(LPCWSTR name) {
  Printer p(name, PRINTER_ALL_ACCESS);
  if (!p.get()) return TRUE;
  DWORD value = 0, got = 0;
  DWORD rc = ReadDword(p.get(), u"InitializeData", &value, &got);
  if (rc == ERROR_FILE_NOT_FOUND) {
    DWORD zero = 0;
    if (SetPrinterDataW(p.get(), const_cast<LPWSTR>(u"InitializeData"), REG_DWORD, reinterpret_cast<BYTE*>(&zero),
                        4) != ERROR_SUCCESS)
      return TRUE;
    rc = ReadDword(p.get(), u"InitializeData", &value, &got);
  }
  if (rc != ERROR_SUCCESS) return TRUE;
  return value != 0;
}

}  // namespace uicore

using namespace uicore;

ZEMRA_EXPORT INT _UduPrinterEventInitialize(LPCWSTR name) {
  // 1. The settings library's own printer data: the built-in watermarks, the
  // factory presets and the printer's cipher key material.
  if (GetUiLibrary()) {
    if (auto fn = UI_EXPORT(Prc_RegDefWMarkW)) fn(name);
    if (auto fn = UI_EXPORT(SetEasySetPreset)) fn(name);
    if (auto fn = UI_EXPORT(SetUIAesKeyInfo)) {
      Printer p(name, PRINTER_ALL_ACCESS);
      if (p.get()) fn(p.get());
    }
  }
  // 2. to 9. The device settings of the defaults, written as printer data.
  Printer p(name, PRINTER_ALL_ACCESS);
  if (!p.get()) return 1;
  std::unique_ptr<FaxContext> c(new (std::nothrow) FaxContext);
  if (!c) return 1;
  std::memset(c.get(), 0, sizeof(FaxContext));
  ResetSelfDMode(c.get(), p.get(), name);
  SealDevmode(c.get());
  // 3. The device-dependent library, from beside this one, stays loaded for
  // the process (the settings library finds the device through it).
  static const HMODULE deviceLibrary = [] {
    const std::u16string path = SiblingPath(u"ZEMRAS_D.DLL");
    return path.empty() ? nullptr : LoadLibraryW(path.c_str());
  }();
  (void)deviceLibrary;
  // 4. and 5. The user's stored credentials into the settings, for the
  // device's login; a middle server, when it decides the user, leaves the
  // login name out.
  const bool interim = ModelSwitches().interimAuth &&
                       IsDevOptionSetTo(c->dev.DevOption, "DevUserAuthentication", "DevUserAuthentic_InterSV");
  LoadUserCredentials(p.get(), c.get(), interim);
  // 6. The device's installed options.
  InitDeviceOptionsFromDevice(p.get(), name, c.get());
  // 7. The device settings, announced to the process's windows.
  if (WritePrivateDevSettings(c.get(), p.get())) AnnounceDevmodeChange(name);
  if (GetOsVersionCode() == 102) {
    static const char16_t kUserModeDriver[8] = {u'Z', u'E', u'M', u'R', u'A', u'S', u'_', u'Y'};
    SetPrinterDataW(p.get(), const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ,
                    reinterpret_cast<BYTE*>(const_cast<char16_t*>(kUserModeDriver)), sizeof(kUserModeDriver));
  }
  return 1;
}

ZEMRA_EXPORT BOOL DrvPrinterEvent(LPWSTR name, INT event, DWORD, LPARAM) {
  switch (event) {
    case 1:  // add connection
    case 2:  // delete connection
    case 5:  // cache refresh
    case 6:  // cache delete
      return TRUE;
    case 3: {  // initialize
      BOOL r = _UduPrinterEventInitialize(name);
      SetInitializeDataFlag(name);
      return r;
    }
    case 4:  // delete: nothing to remove, and the printer goes in any case
      return TRUE;
    default:
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  }
}

ZEMRA_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
  if (level == 1 && info) return TRUE;
  return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
}

ZEMRA_EXPORT BOOL DevQueryPrintEx(void*) { return TRUE; }

ZEMRA_EXPORT BOOL DevQueryPrint(HANDLE, DEVMODEW*, DWORD* resourceId) {
  if (resourceId) *resourceId = 0;
  return TRUE;
}

ZEMRA_EXPORT BOOL DrvQueryColorProfile(HANDLE, void*, ULONG, void*, ULONG*, DWORD*) {
  return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
}

ZEMRA_EXPORT void ReadRegDMode() {}

ZEMRA_EXPORT INT SetChildInfo() { return 0; }
