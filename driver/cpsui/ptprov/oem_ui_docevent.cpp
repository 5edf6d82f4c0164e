#include "oem_ui_docevent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/vendor_name.h"
#include "constraints/device_service_caps.h"
#include "dev_settings.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/credential_dialogs.h"
#include "device_model.h"
#include "devmode_ticket.h"
#include "files/credential_store.h"
#include "files/middle_server.h"
#include "model/auth_messages.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "notify_library.h"
#include "job_id.h"
#include "oem_devmode.h"
#include "oem_ui_state.h"
#include "oemdev.h"
#include "overlay_form_file.h"
#include "pages/form_file_dialog.h"
#include "plat/exports.h"
#include "plat/com.h"
#include "plat/gdi.h"
#include "plat/drvui.h"
#include "plat/msxml.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "printer_address.h"
#include "render_plugin_bridge.h"
#include "render_plugin_exports.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/user_key.h"

namespace {

// The events each path asks for.
constexpr DWORD kGdiEvents[] = {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_STARTDOCPOST, DOCUMENTEVENT_STARTPAGE,
                                DOCUMENTEVENT_RESETDCPRE};
constexpr DWORD kXpsEvents[] = {7, 12, 1, 13, 2, 5, 8, 11, 3, 4, 9, 10, 6};
constexpr size_t kOptionIdListBytes = 260;
constexpr size_t kUserAuthBytes = 604, kUserSettingBytes = 636;
// Private escapes of the print start: the renderer drops the job's output
// (0x40002), and the secure-print settings go down with the job's record
// (0x40010).
constexpr int kEscDropJobOutput = 0x40002, kEscSecurePrintRecord = 0x40010;
// The interim road's escapes: the form job's output suppressed (and asked
// for), the renderer's copy of the job's record and of its device state, the
// form file for the pages.
constexpr int kEscSuppressForm = 0x40030;
#if defined(KIT_A)
constexpr int kEscQuerySuppressForm = 0x40031;
constexpr int kEscGetJobRecord = 0x10002, kEscGetRendererState = 0x10003, kEscFormFile = 0x40001;
// The renderer's device state: its size and where it keeps the form file's
// handle (-1 while it has none).
constexpr size_t kRendererStateBytes = 848, kRendererFormFile = 792;
#endif
constexpr DWORD kFormFileRequestBytes = 684;

// A length check of the user-interface procedure library, by the name of
// the text's field: nonzero when TEXT fits LIMIT characters.
using TextLimitCheck = BOOL(LPCSTR field, LPCWSTR text, INT32 limit);

// The entry points of the user-interface procedure library that print start
// uses, bound by name; each is null on its own when missing.
struct PrintStartLibrary {
  HMODULE module = nullptr;
  decltype(&PVRACom_Create) create = nullptr;
  decltype(&Bidi_DocumentEvent_CreateDC) createDc = nullptr;
  decltype(&PVRACom_Delete) destroy = nullptr;
  decltype(&Bidi_PrintStart_GetAuthCapability) capability = nullptr;
  decltype(&Bidi_PrintStart_IsCommunicate) communicate = nullptr;
  decltype(&Bidi_PrintStart_VerifyAndEncryptKey) verify = nullptr;
  decltype(&Bidi_PrintStart_GetEncryptionKey) key = nullptr;
  decltype(&Popup_UserAuthenticDlg) userAuth = nullptr;
  decltype(&Popup_UserSettingSecurityDlg) secureDialog = nullptr;
  decltype(&Popup_MiddleServerAuthenticDlg) middleServerAuth = nullptr;
  decltype(&GetFormFileName) formFile = nullptr;
  explicit PrintStartLibrary(HMODULE m) : module(m) {
    if (!m) return;
    create = GET_EXPORT(m, PVRACom_Create);
    destroy = GET_EXPORT(m, PVRACom_Delete);
    capability = GET_EXPORT(m, Bidi_PrintStart_GetAuthCapability);
    communicate = GET_EXPORT(m, Bidi_PrintStart_IsCommunicate);
    verify = GET_EXPORT(m, Bidi_PrintStart_VerifyAndEncryptKey);
    key = GET_EXPORT(m, Bidi_PrintStart_GetEncryptionKey);
    userAuth = GET_EXPORT(m, Popup_UserAuthenticDlg);
    secureDialog = GET_EXPORT(m, Popup_UserSettingSecurityDlg);
    createDc = GET_EXPORT(m, Bidi_DocumentEvent_CreateDC);
    middleServerAuth = GET_EXPORT(m, Popup_MiddleServerAuthenticDlg);
    formFile = GET_EXPORT(m, GetFormFileName);
  }
  ~PrintStartLibrary() {
    if (module) FreeLibrary(module);
  }
};

// A device web-service session of the library, closed on destruction.
struct Session {
  const PrintStartLibrary& lib;
  DeviceServiceComBlock* block = nullptr;
  explicit Session(const PrintStartLibrary& l) : lib(l) {
    if (lib.create && lib.destroy) block = lib.create();
  }
  ~Session() {
    if (block) lib.destroy(block);
  }
};

// The printer's name and driver name through its handle.
std::u16string PrinterInfoText(HANDLE printer, bool driver) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  LPCWSTR t = driver ? pi->pDriverName : pi->pPrinterName;
  return t ? std::u16string(t) : std::u16string();
}

// The per-user hand-off key "Software\<vendor>\<driver>\<printer>" (leading
// backslashes of the printer name skipped), under the caller's SID, else
// HKEY_CURRENT_USER; null when it cannot be opened.
HKEY OpenHandoffKey(HANDLE printer) {
  std::u16string name = PrinterInfoText(printer, false);
  size_t skip = 0;
  while (skip < name.size() && name[skip] == u'\\') ++skip;
  std::u16string path = u"Software\\";
  path += g_szVendorName;
  path += u"\\" + PrinterInfoText(printer, true) + u"\\" + name.substr(skip);
  HKEY key = nullptr;
  return OpenUserRegistryKey(nullptr, nullptr, path.c_str(), &key) == ERROR_SUCCESS ? key : nullptr;
}

bool SetDword(HKEY key, LPCWSTR name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}
bool SetBinary(HKEY key, LPCWSTR name, const void* data, size_t size) {
  return RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), DWORD(size)) == ERROR_SUCCESS;
}

bool IsUserAuthenticationOn(const DevOptionArea& area) {
  const ModelTable* mt = g_pModelTable;
  if (!mt || !mt->bUserAuthentication) return false;
  if (IsDevOptionSetTo(&area, g_pDeviceOptionTable, "DevUserAuthentication", "DevUserAuthentic_Dis")) return false;
  if (IsDevOptionSetTo(&area, g_pDeviceOptionTable, "DevUserAuthentication", "DevUserAuthentic_InterSV"))
    return mt->bInterimAuthenticSetting != 0;
  return true;
}

bool IsAccountTrackOn(const DevOptionArea& area) {
  const ModelTable* mt = g_pModelTable;
  return mt && mt->bAccountTrack &&
         !IsDevOptionSetTo(&area, g_pDeviceOptionTable, "DevAccountTrack", "DevAccountTrack_Dis");
}

bool IsPrintStartAuthRequired(const OEMDEV& s, const DevOptionArea& area) {
  const ModelTable* mt = g_pModelTable;
  if (!mt || !(mt->bUserAuthentication || mt->bAccountTrack || mt->bVerifyAuthentic)) return false;
  return IsUserAuthenticationOn(area) || IsAccountTrackOn(area) || s.nOutputMethod == 3;
}

bool IsSecurePrintForced(HANDLE printer, const OEMDEV& s, const DevOptionArea& area) {
  const ModelTable* mt = g_pModelTable;
  return s.nOutputMethod == 3 ||
         (mt && IsSecurePrintFixedForPrinter(mt, &area, g_pDeviceOptionTable, printer));
}

// The secure-print ID is empty (17 UTF-16 characters at byte 604).
bool SecurePrintIdEmpty(const OEMDEV& s) {
  WCHAR first = 0;
  std::memcpy(&first, reinterpret_cast<const BYTE*>(&s) + 604, sizeof first);
  return first == 0;
}

bool IsSecurePrintPromptNeeded(HANDLE printer, const OEMDEV& s, const DevOptionArea& area) {
  if (area.PopupUserSettingDlg) return IsSecurePrintForced(printer, s, area);
  return IsSecurePrintForced(printer, s, area) && SecurePrintIdEmpty(s);
}

// The device address as ANSI text: the port's address (mode 0) or the manual
// one (mode 2); empty otherwise.
std::string PrinterAddress(HANDLE printer, const DevOptionArea& area) {
  char text[260] = {};
  if (area.CustomAcquisition == 0) {
    const std::u16string name = PrinterInfoText(printer, false);
    DWORD length = 0;
    if (!GetPrinterHostAddress(name.c_str(), text, sizeof text, &length)) text[0] = 0;
  } else if (area.CustomAcquisition == 2) {
    WCHAR manual[65] = {};
    std::memcpy(manual, area.IPAddress, sizeof area.IPAddress);
    WideCharToMultiByte(CP_ACP, 0, manual, -1, text, sizeof text, nullptr, nullptr);
  }
  text[sizeof text - 1] = 0;
  return text;
}

// Middle-server authentication is in force: the model supports it and the
// device's user authentication is the intermediate server.
bool IsMiddleServerMode(const DevOptionArea& area) { return IsMiddleServerAuthSelected(&area) != FALSE; }

// Clears the user kind of the job's record and of the user's store.
void ClearUserKind(HANDLE printer, OEMDEV& s) {
  reinterpret_cast<BYTE*>(&s)[credential_offsets::kUserType] = 0;
  WriteUserType(printer, g_szVendorName, 0);
}

// The last update count takes the middle server's current one.
void TakeUpdateCount(HANDLE printer) {
  INT32 update = 0;
  if (ReadUpdateCount(printer, &update)) WriteLastUpdateCount(printer, update);
}

// Whether the middle server's setting changed since the user's answers
// were stored.
bool UpdateCountChanged(HANDLE printer) {
  INT32 update = 0, last = 0;
  ReadUpdateCount(printer, &update);
  ReadLastUpdateCount(printer, &last);
  return update != last;
}

// The change counters of the print start: a middle-server setting that
// changed, or an authentication kind that no longer matches the mode, makes
// the stored user a public one again.
void ApplyChangeCounters(HANDLE printer, OEMDEV& s, BYTE authType, bool middleServer) {
  if (authType == 4 && middleServer) {
    if (UpdateCountChanged(printer)) {
      ClearUserKind(printer, s);
      TakeUpdateCount(printer);
    }
  } else if (authType == 4 || middleServer) {
    ClearUserKind(printer, s);
    TakeUpdateCount(printer);
  }
}

// Messages of the model's authentication texts that the print-start boxes
// show, with the text used when the model has none.
constexpr INT32 kMessageCaption = 8;
constexpr INT32 kMessageSilentFailure = 442;
constexpr INT32 kMessageRetry = 350;

std::u16string AuthMessage(INT32 n, const char16_t* builtIn) {
  const WCHAR* text = GetAuthMessageText(n);
  return text ? std::u16string(text) : std::u16string(builtIn);
}

// The text of a failed verification: the device's answer for the code and
// the line under it (empty when the model has no text for the code).
std::u16string VerificationText(DWORD code, const char* detail, const std::u16string& line) {
  const WCHAR* result = GetAuthResultMessage(INT32(code), detail && *detail ? detail : nullptr);
  if (!result || !*result) return {};
  std::u16string text(result);
  text += u"\n";
  text += line;
  return text;
}

// The authentication prompt at print start: 1 to go on printing, 2 to
// cancel the job.
int PromptAuthenticationAtPrint(const PrintStartLibrary& lib, DeviceServiceComBlock* session, HANDLE printer, OEMDEV& s,
                                DevOptionArea& area) {
  const std::string address = PrinterAddress(printer, area);
  const bool userAuth = IsUserAuthenticationOn(area), accountTrack = IsAccountTrackOn(area);
  const bool verify = area.VerifyAuthentic != 0 && !address.empty();
  auto fetchKey = [&] {
    if (lib.key) lib.key(printer, address.c_str(), session, &s, &area);
  };
  if (!userAuth && !accountTrack) {
    fetchKey();
    return 1;
  }
  BYTE authType = 0;
  ReadAuthType(printer, g_szVendorName, &authType);
  const bool middleServer = IsMiddleServerMode(area);
  DWORD capability = 0;
  bool reachable = false;
  if (session && lib.communicate && (verify || middleServer || (!area.AutoAcquisition && area.PopupAuthenticDlg)))
    reachable = lib.communicate(printer, &area, session, address.c_str(), &capability) != 0;
  const ModelTable* mt = g_pModelTable;
  if (mt && mt->bInterimAuthenticSetting) {
    if (authType == 4) {
      if (middleServer) {
        if (UpdateCountChanged(printer)) {
          ClearUserKind(printer, s);
          TakeUpdateCount(printer);
        }
      } else if (capability != 0) {
        ClearUserKind(printer, s);
      }
    } else if (middleServer) {
      ClearUserKind(printer, s);
      TakeUpdateCount(printer);
    }
    if (area.AutoAcquisition && capability != 0)
      WriteAuthType(printer, g_szVendorName, capability >= 2 && capability <= 4 ? BYTE(capability) : 1);
  }
  char error[260] = {};
  auto verifyOnce = [&](DWORD* code) {
    std::memset(error, 0, sizeof error);
    *code = lib.verify ? lib.verify(printer, address.c_str(), session, &s, &area, error, sizeof error,
                                    middleServer ? 1 : 0)
                       : 1;
    error[sizeof error - 1] = 0;
    return *code == 0;
  };
  if (!area.PopupAuthenticDlg) {
    if (verify && reachable) {
      DWORD code = 0;
      if (verifyOnce(&code)) return 1;
      const std::u16string line =
          AuthMessage(kMessageSilentFailure, u"The user could not be verified with the device.");
      std::u16string text = VerificationText(code, error, line);
      if (text.empty()) text = line;
      MessageBoxW(nullptr, text.c_str(), AuthMessage(kMessageCaption, u"Authentication").c_str(),
                  MB_OK | MB_ICONINFORMATION);
      return 2;
    }
    fetchKey();
    return 1;
  }
  bool verified = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!(middleServer ? !!lib.middleServerAuth : !!lib.userAuth)) return 2;
    MiddleServerPopupArgs middleServerArgs{&s, &area, &printer, session};
    UserAuthPopupArgs userArgs{&s, &area, &printer, session};
    if ((middleServer ? lib.middleServerAuth(&middleServerArgs) : lib.userAuth(&userArgs)) != 1) return 2;
    if (!verify || !reachable) break;
    DWORD code = 0;
    if (verifyOnce(&code)) {
      verified = true;
      break;
    }
    // "Yes" shows the dialog again, and so does a code without a text.
    const std::u16string text = VerificationText(
        code, error, AuthMessage(kMessageRetry, u"The user could not be verified with the device. Enter the user again?"));
    if (!text.empty() && MessageBoxW(nullptr, text.c_str(), AuthMessage(kMessageCaption, u"Authentication").c_str(),
                                     MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 2;
  }
  if (!verified) fetchKey();
  return 1;
}

// The secure-print dialog: 5 without the library or when none is needed, 2
// when its entry point is missing, else the dialog's answer (1 OK, 2 cancel).
// An OK sends the record down the device context to the renderer.
int PopupSecurePrintDialog(const PrintStartLibrary& lib, HANDLE printer, HDC dc, OEMDEV& s, DevOptionArea& area) {
  if (!lib.module || !IsSecurePrintPromptNeeded(printer, s, area)) return 5;
  s.nOutputMethod = 3;
  if (!lib.secureDialog) return 2;
  SecurePrintPopupArgs args{&s, &area, &printer};
  const int answer = int(lib.secureDialog(&args));
  if (answer == 1 && dc)
    ExtEscape(dc, kEscSecurePrintRecord, int(kOemDevSize), reinterpret_cast<LPCSTR>(&s), 0, nullptr);
  return answer;
}

bool SaveOptionIdListHandoff(HKEY key, const DevOptionArea& area) {
  BYTE list[kOptionIdListBytes] = {};
  const DWORD count = DWORD(std::min<INT32>(std::max<INT32>(area.nDevOptions, 0), kMaxDeviceOptions));
  std::memcpy(list, &count, 4);
  std::memcpy(list + 4, area.DevOptionSel, count * 4);
  return SetBinary(key, u"OptionIdList", list, sizeof list);
}

bool SaveEncryptionKeyHandoff(HKEY key, const DevOptionArea& area) {
  return SetDword(key, u"EncryptionKeyChk", DWORD(INT32(area.EncryptionKey))) &&
         SetBinary(key, u"EncryptionKeyData", area.EncryptedKey, 73) &&
         SetDword(key, u"EncryptionKeyLen", DWORD(INT32(area.EncryptedKeyLength)));
}

bool CancelPrintJob(HANDLE printer, DWORD job) {
  const std::u16string name = PrinterInfoText(printer, false);
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr) || !h) return false;
  const BOOL ok = SetJobW(h, job, 0, nullptr, JOB_CONTROL_CANCEL);
  ClosePrinter(h);
  return ok != FALSE;
}

// The UserAuthRecord of the job's record (offsets of the record in brackets).
void BuildUserAuthRecord(const OEMDEV& s, BYTE out[kUserAuthBytes]) {
  const BYTE* r = reinterpret_cast<const BYTE*>(&s);
  std::memset(out, 0, kUserAuthBytes);
  out[0] = r[7070];
  std::memcpy(out + 1, r + 7072, 162);
  std::memcpy(out + 163, r + 7234, 81);
  std::memcpy(out + 244, r + 7316, 2);
  std::memcpy(out + 246, r + 7318, 24);  // 12 characters and a terminator
  std::memcpy(out + 272, r + 7344, 73);
  std::memcpy(out + 345, r + 7418, 2);
  std::memcpy(out + 347, r + 1108, 2);
  std::memcpy(out + 349, r + 1110, 160);  // 80 characters and a terminator
  std::memcpy(out + 511, r + 1272, 16);   // 8 characters and a terminator
  std::memcpy(out + 529, r + 1290, 73);
  std::memcpy(out + 602, r + 1364, 2);
}

// The job's private record, when its DEVMODE carries a trusted one.
std::vector<BYTE> JobDevmode(HANDLE printer, DWORD job) {
  DWORD needed = 0;
  GetJobW(printer, job, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetJobW(printer, job, 2, buf.data(), needed, &needed)) return {};
  const DEVMODEW* dm = reinterpret_cast<const JOB_INFO_2W*>(buf.data())->pDevMode;
  if (!dm) return {};
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  const size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
  if (p < buf.data() || p + size > buf.data() + buf.size()) return {};
  return std::vector<BYTE>(p, p + size);
}

// What a print start came to: the authentication answer (1 go on, 2 cancel),
// the secure-print answer (1 OK, 2 cancel, 5 none needed, 0 not asked) and
// whether it got to the end.
struct PrintStartOutcome {
  int auth = 1;
  int secure = 0;
  bool reached = false;
};

// Whether the job creates an overlay form: by the model's overlay dialog
// type, the soft overlay's "create" switch (type 1) or the overlay switch of
// the combined dialog (type 2).
bool IsFormCreation(const OEMDEV& s) {
  const ModelTable* mt = g_pModelTable;
  if (!mt) return false;
  return (mt->nOverlayDlgType == 1 && s.bCreateForm) || (mt->nOverlayDlgType == 2 && s.nOverlay_Switch_op == 1);
}

// Tells the print-notification library beside the plug-in that the job
// starts: its driver job id and the printer's name in the ANSI code page.
// 0 when the library or its entry point is missing.
int NotifyPrintStart(HANDLE printer, const char* jobId) {
  HMODULE n = LoadLibraryW(oemui::KitSiblingPath(u"_N.DLL").c_str());
  if (!n) return 0;
  int r = 0;
  if (auto fn = GET_EXPORT(n, BdcSetNotifyPrint)) {
    CHAR name[260] = {};
    DWORD needed = 0;
    GetPrinterW(printer, 1, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (needed && GetPrinterW(printer, 1, buf.data(), needed, &needed)) {
      const auto* pi = reinterpret_cast<const PRINTER_INFO_1W*>(buf.data());
      BOOL lossy = FALSE;
      // A name the code page cannot carry whole is not passed on in part.
      if (!pi->pName ||
          WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pi->pName, -1, name, sizeof name, nullptr, &lossy) <= 0 ||
          lossy)
        name[0] = 0;
    }
    r = fn(jobId, name);
  }
  FreeLibrary(n);
  return r;
}

// The job ticket's private features and parameters, found by the local
// part of their names (the prefix is the ticket's own).
std::u16string NameQuery(const char16_t* element, const char16_t* name) {
  return std::u16string(u"//*[local-name()='") + element + u"' and (@name='" + name + u"' or substring-after(@name,':')='" +
         name + u"')]";
}

IXMLDOMNode* SelectNode(IXMLDOMDocument2* doc, const std::u16string& query) {
  BSTR q = SysAllocString(query.c_str());
  IXMLDOMNode* node = nullptr;
  if (!q || FAILED(doc->selectSingleNode(q, &node))) node = nullptr;
  SysFreeString(q);
  return node;
}

std::u16string AttributeText(IXMLDOMNode* node, const char16_t* name) {
  std::u16string out;
  IXMLDOMElement* e = nullptr;
  if (SUCCEEDED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e))) && e) {
    BSTR n = SysAllocString(name);
    VARIANT v{};
    if (n && e->getAttribute(n, &v) == S_OK && v.vt == VT_BSTR && v.bstrVal) out = v.bstrVal;
    VariantClear(&v);
    SysFreeString(n);
    e->Release();
  }
  return out;
}

std::u16string LocalPart(const std::u16string& name) {
  const size_t colon = name.find(u':');
  return colon == std::u16string::npos ? name : name.substr(colon + 1);
}

// Whether the job ticket asks for form creation: its feature
// "JobQZdmOverlayCreate" has the option "ON".
bool TicketCreatesForm(IXMLDOMDocument2* doc) {
  IXMLDOMNode* option = SelectNode(doc, NameQuery(u"Feature", u"JobQZdmOverlayCreate") + u"/*[local-name()='Option']");
  if (!option) return false;
  const bool on = LocalPart(AttributeText(option, u"name")) == u"ON";
  option->Release();
  return on;
}

// Sets the job ticket's parameter "JobQZdmOverlayFileName" to PATH: the
// value of its ParameterInit, which is added (in the ticket's namespaces,
// with the prefix of the form-creation feature) when the ticket has none.
void SetTicketOverlayFileName(IXMLDOMDocument2* doc, const WCHAR* path) {
  BSTR text = SysAllocString(path);
  if (!text) return;
  if (IXMLDOMNode* value = SelectNode(doc, NameQuery(u"ParameterInit", u"JobQZdmOverlayFileName") +
                                               u"/*[local-name()='Value']")) {
    value->put_text(text);
    value->Release();
    SysFreeString(text);
    return;
  }
  IXMLDOMElement* root = nullptr;
  IXMLDOMNode* feature = SelectNode(doc, NameQuery(u"Feature", u"JobQZdmOverlayCreate"));
  if (feature && SUCCEEDED(doc->get_documentElement(&root)) && root) {
    BSTR psfUri = nullptr, psfPrefix = nullptr;
    root->get_namespaceURI(&psfUri);
    root->get_prefix(&psfPrefix);
    const std::u16string featureName = AttributeText(feature, u"name");
    const size_t colon = featureName.find(u':');
    const std::u16string ownPrefix = colon == std::u16string::npos ? u"" : featureName.substr(0, colon + 1);
    const std::u16string psf = psfPrefix && *psfPrefix ? std::u16string(psfPrefix) + u":" : u"";
    auto element = [&](const std::u16string& local) -> IXMLDOMNode* {
      VARIANT type{};
      type.vt = VT_I4;
      type.lVal = NODE_ELEMENT;
      BSTR name = SysAllocString((psf + local).c_str());
      IXMLDOMNode* node = nullptr;
      if (FAILED(doc->createNode(type, name, psfUri, &node))) node = nullptr;
      SysFreeString(name);
      return node;
    };
    auto setAttribute = [](IXMLDOMNode* node, const char16_t* name, const std::u16string& v) {
      IXMLDOMElement* e = nullptr;
      if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e))) || !e) return;
      BSTR n = SysAllocString(name);
      VARIANT value{};
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocString(v.c_str());
      e->setAttribute(n, value);
      VariantClear(&value);
      SysFreeString(n);
      e->Release();
    };
    IXMLDOMNode* init = element(u"ParameterInit");
    IXMLDOMNode* value = element(u"Value");
    if (init && value) {
      setAttribute(init, u"name", ownPrefix + u"JobQZdmOverlayFileName");
      setAttribute(value, u"xsi:type", u"xsd:string");
      value->put_text(text);
      IXMLDOMNode* added = nullptr;
      if (SUCCEEDED(init->appendChild(value, &added)) && added) added->Release();
      added = nullptr;
      if (SUCCEEDED(root->appendChild(init, &added)) && added) added->Release();
    }
    if (value) value->Release();
    if (init) init->Release();
    SysFreeString(psfUri);
    SysFreeString(psfPrefix);
  }
  if (root) root->Release();
  if (feature) feature->Release();
  SysFreeString(text);
}

// The overlay form file of a job that creates a form: the user chooses it
// through the user-interface library, and it joins the user's list of form
// files. 1 chosen and stored, 0 refused (the job is cancelled), -1 when the
// entry point is missing or a registry step failed.
int ChooseFormFile(const PrintStartLibrary& lib, HANDLE printer, HKEY key, LONG job, IXMLDOMDocument2* ticket) {
  if (!lib.formFile) return -1;
  std::u16string printerName = PrinterInfoText(printer, false), driverName = PrinterInfoText(printer, true);
  BYTE request[kFormFileRequestBytes] = {};
  const WCHAR* vendor = g_szVendorName;
  const WCHAR* pn = printerName.c_str();
  const WCHAR* dn = driverName.c_str();
  HWND owner = GetActiveWindow();
  std::memcpy(request + 4, &vendor, sizeof vendor);
  std::memcpy(request + 12, &pn, sizeof pn);
  std::memcpy(request + 20, &dn, sizeof dn);
  std::memcpy(request + 28, &owner, sizeof owner);
  if (!lib.formFile(reinterpret_cast<FormFileRequest*>(request))) {
    CancelPrintJob(printer, DWORD(job));
    return 0;
  }
  WCHAR path[261] = {}, form[65] = {};
  std::memcpy(path, request + 36, 520);
  std::memcpy(form, request + 556, 128);
  if (ticket) SetTicketOverlayFileName(ticket, path);
  DWORD count = 0, type = 0, size = sizeof count;
  if (RegQueryValueExW(key, u"FormCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof count)
    count = 0;
  // The list holds at most what the overlay lists can show.
  count = std::min<DWORD>(count, 9999);
  bool known = false;
  for (DWORD i = 1; i <= count && !known; ++i) {
    WCHAR name[16], stored[261] = {};
    wsprintfW(name, u"Form%d", int(i));
    DWORD bytes = sizeof stored - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes) == ERROR_SUCCESS &&
        type == REG_SZ)
      known = lstrcmpiW(stored, path) == 0;
  }
  auto setText = [&](LPCWSTR name, const WCHAR* text) {
    const size_t n = std::char_traits<char16_t>::length(text);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((n + 1) * 2)) ==
           ERROR_SUCCESS;
  };
  if (!known) {
    WCHAR name[16];
    wsprintfW(name, u"Form%d", int(count + 1));
    if (!setText(name, path) || !SetDword(key, u"FormCount", count + 1)) return -1;
  }
  if (!setText(u"CreateFormPath_XPS", path) || !setText(u"CreateFormName_XPS", form)) return -1;
  return 1;
}

// The interim road's form files: the header the rendering plug-in's overlay
// reader takes, and the file shared for reading while the job writes it.
constexpr char kInterimFormMagic[] = "LVR2";

// The form file of a job that creates a form on the interim road: the user
// chooses it through the user-interface library; it is created with its
// header, joins the user's form list and is remembered as the one the
// pages go to (the page starts hand it to the renderer).
overlay_form::Chosen CreateInterimFormFile(const PrintStartLibrary& lib, HANDLE printer, HKEY key, const OEMDEV& s) {
  const std::u16string printerName = PrinterInfoText(printer, false), driverName = PrinterInfoText(printer, true);
  overlay_form::Creation c;
  c.vendor = g_szVendorName;
  c.printer = printerName.c_str();
  c.driver = driverName.c_str();
  c.magic = kInterimFormMagic;
  c.fields.outWidth = s.sizOutPaper.cx;
  c.fields.outHeight = s.sizOutPaper.cy;
  c.fields.colorMode = s.nColorMode;
  c.fields.orientation = s.nOrientation;
  c.fields.resoH = s.nResoH;
  c.share = FILE_SHARE_READ;
  const bool named = !printerName.empty() && !driverName.empty();
  return overlay_form::CreateChosenFile(named ? key : nullptr, lib.formFile, c);
}

// Steps of the print start common to both paths, after the job's record was
// found: the device talk, the prompts, the form file and the hand-off values.
// The job ticket's output method taken into the record: the ticket is read
// through the ticket converter of the plug-in's model into a copy of the
// record, and only the output method is kept from it. A model or ticket the
// converter refuses leaves the record alone.
void TakeTicketOutputMethod(IXMLDOMDocument2* ticket, OEMDEV* s) {
  zemra::ptprov::DeviceModel model(oemui::KitSiblingPath(u"_D.WRB").c_str());
  if (!model.HasModelFile()) return;
  zemra::ptprov::TicketVocabulary vocabulary;
  if (FAILED(vocabulary.Load(&model))) return;
  OEMDEV copy = *s;
  zemra::ptprov::TicketMergeResult merged;
  if (zemra::ptprov::MergeTicketDocument(vocabulary, ticket, &copy, &merged) != S_OK) return;
  s->nOutputMethod = copy.nOutputMethod;
}

// DC is the event's device context (null on the XPS path, whose context
// reaches no renderer). On the interim road (the XP kit's) the record is the
// renderer's copy: the answers reach the renderer through the hand-off values
// and escapes only, the renderer makes the job's id itself, a missing library
// leaves the device talk and the dialogs out while the hand-off values are
// still written, and the form file is made with its header here.
void PrintStartSteps(HANDLE printer, HDC dc, LONG job, OEMDEV* s, IXMLDOMDocument2* ticket, bool createForm,
                     PrintStartOutcome* out, bool interimRoad = false) {
  const bool xps = ticket != nullptr;
  const PrintStartLibrary lib(LoadLibraryW(oemui::KitSiblingPath(u"_U.DLL").c_str()));
  if (!lib.module && !interimRoad) return;
  const ModelTable* mt = g_pModelTable;
  DevOptionArea area{};
  ReadDevOptionData(&area, printer);
  // The user's stored credentials go into the job's record.
  const bool middleServer = IsMiddleServerMode(area);
  BOOL logonNameTaken = FALSE;
  LoadUserCredentials(printer, g_szVendorName, s, middleServer, mt && mt->bUseDefaultLoginUserName, &logonNameTaken,
                      mt, &area);
#if defined(KIT_A)
  // A library that checks text lengths may refuse the logon name taken in
  // place of a stored user name (80 characters); it is then not sent.
  if (logonNameTaken) {
    auto check = GET_EXPORT_AS(lib.module, TextLimitCheck, Prc_TBLimit_CheckString);
    BYTE* name = reinterpret_cast<BYTE*>(s) + credential_offsets::kUserName;
    WCHAR text[81] = {};
    std::memcpy(text, name, 160);
    if (check && !check("RecipientUserName", text, 80)) std::memset(name, 0, 162);
  }
#endif
  BYTE authType = 0;
  ReadAuthType(printer, g_szVendorName, &authType);
  // The device's authentication capability through a session of its own.
  if (lib.module || !interimRoad) {
    if (!lib.create || !lib.destroy || !lib.capability) return;
    Session capability(lib);
    if (!capability.block) return;
    CHAR answer[64] = {};
    const std::u16string name = PrinterInfoText(printer, false);
    lib.capability(printer, name.c_str(), capability.block, &area, answer, sizeof answer);
  }
  // The user's middle-server answers are kept for this job.
  if (mt && mt->bInterimAuthenticSetting) {
    MiddleServerAuthRecord interim{};
    if (ReadInterimUI(printer, &interim)) WriteInterimUITmp(printer, &interim);
  }
  ApplyChangeCounters(printer, *s, authType, middleServer);
  // Authentication, then secure print; a job that creates a form asks
  // neither.
  int auth = 1, secure = 0;
  if (!createForm && lib.module) {
    Session keys(lib);
    if (!keys.block) return;
    auth = PromptAuthenticationAtPrint(lib, keys.block, printer, *s, area);
    out->auth = auth;
  }
  HKEY key = OpenHandoffKey(printer);
  if (!key) return;
  struct KeyCloser {
    HKEY k;
    ~KeyCloser() { RegCloseKey(k); }
  } closer{key};
  if (!createForm) {
    if (auth == 1 && IsPrintStartAuthRequired(*s, area)) SaveEncryptionKeyHandoff(key, area);
    if (auth != 2) {
      if (xps) TakeTicketOutputMethod(ticket, s);
      secure = PopupSecurePrintDialog(lib, printer, dc, *s, area);
      out->secure = secure;
      if (xps && secure == 2) s->nOutputMethod = 0;
    }
  }
  SaveOptionIdListHandoff(key, area);
  bool formRefused = false;
  if (createForm && interimRoad) {
    formRefused = CreateInterimFormFile(lib, printer, key, *s) == overlay_form::Chosen::kRefused;
    if (formRefused && dc) ExtEscape(dc, kEscSuppressForm, 0, nullptr, 0, nullptr);
  } else if (createForm && ChooseFormFile(lib, printer, key, job, ticket) != 1) {
    return;
  }
  if (!interimRoad) {
    char ansiId[27] = {};
    char16_t wideId[27] = {};
    MakeJobId(ansiId, wideId);
    const size_t idLength = std::char_traits<char16_t>::length(wideId);
    if (RegSetValueExW(key, u"JOBID", 0, REG_SZ, reinterpret_cast<const BYTE*>(wideId), DWORD((idLength + 1) * 2)) !=
        ERROR_SUCCESS)
      return;
    NotifyPrintStart(printer, ansiId);
  }
  BYTE userAuth[kUserAuthBytes] = {};
  MiddleServerAuthRecord interim{};
  if (auth == 2 && dc) ExtEscape(dc, kEscDropJobOutput, 0, nullptr, 0, nullptr);
  if (auth == 1) {
    BuildUserAuthRecord(*s, userAuth);
    // Zero-filled when it cannot be read.
    if (!ReadInterimUITmp(printer, &interim)) std::memset(&interim, 0, sizeof interim);
  }
  if (auth == 2 || secure == 2 || formRefused) CancelPrintJob(printer, DWORD(job));
  bool authWritten = false;
  if (auth == 1) {
    authWritten = SetBinary(key, u"UserAuth", userAuth, sizeof userAuth) &&
                  SetBinary(key, u"UserAuth_MiddleServer", &interim, sizeof interim);
  }
  SetDword(key, u"UserAuthSet", authWritten ? 1 : 0);
  bool settingWritten = false;
  if (secure == 1) {
    BYTE info[kUserSettingBytes] = {};
    const BYTE* r = reinterpret_cast<const BYTE*>(s);
    std::memcpy(info + 352, r + 604, 34);
    std::memcpy(info + 386, r + 638, 73);
    std::memcpy(info + 460, r + 712, 2);
    settingWritten = SetBinary(key, u"UserSettingInfo", info, sizeof info);
  }
  SetDword(key, u"UserSettingSet", settingWritten ? 1 : 0);
  out->reached = true;
}

// The job's print ticket in the XPS path's property collection: the job id,
// and for the print-ticket event the ticket text from the first "<?" to the
// last ":PrintTicket>" with the bytes before it kept for the answer.
bool ReadJobTicket(const PrintPropertiesCollection* in, IXMLDOMDocument2* doc, LONG* job, std::string* prefix) {
  *job = 0;
  bool loaded = false;
  if (!in || !in->propertiesCollection) return false;
  const ULONG count = std::min<ULONG>(in->numberOfProperties, 256);
  for (ULONG i = 0; i < count; ++i) {
    const PrintNamedProperty& p = in->propertiesCollection[i];
    if (!p.propertyName) continue;
    const std::u16string name(p.propertyName);
    if (name == u"JobIdentifier" && p.propertyValue.ePropertyType == kPropertyTypeInt32) {
      *job = p.propertyValue.value.propertyInt32;
    } else if (name == u"PrintTicket" && p.propertyValue.ePropertyType == kPropertyTypeBuffer &&
               p.propertyValue.value.propertyBlob.pBuf) {
      const std::string bytes(static_cast<const char*>(p.propertyValue.value.propertyBlob.pBuf),
                              p.propertyValue.value.propertyBlob.cbBuf);
      const size_t begin = bytes.find("<?");
      const size_t tail = bytes.rfind(":PrintTicket>");
      if (begin == std::string::npos || tail == std::string::npos || tail < begin) continue;
      const std::string text = bytes.substr(begin, tail + 13 - begin);
      *prefix = bytes.substr(0, begin);
      const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
      if (n <= 0) continue;
      std::u16string wide(size_t(n), u'\0');
      MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
      BSTR b = SysAllocStringLen(wide.data(), UINT(wide.size()));
      VARIANT_BOOL ok = VARIANT_FALSE;
      loaded = b && SUCCEEDED(doc->loadXML(b, &ok)) && ok == VARIANT_TRUE;
      SysFreeString(b);
    }
  }
  return *job != 0 && loaded;
}

// A new collection (global memory, one block) with the one property
// "PrintTicket": the kept prefix and the ticket serialised to UTF-8.
PrintPropertiesCollection* WriteJobTicket(IXMLDOMDocument2* doc, const std::string& prefix) {
  BSTR xml = nullptr;
  if (FAILED(doc->get_xml(&xml)) || !xml) return nullptr;
  const int n = WideCharToMultiByte(CP_UTF8, 0, xml, -1, nullptr, 0, nullptr, nullptr);
  std::string text = prefix;
  if (n > 1) {
    std::string body(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, xml, -1, body.data(), n, nullptr, nullptr);
    body.resize(size_t(n - 1));
    text += body;
  }
  SysFreeString(xml);
  static constexpr char16_t kName[] = u"PrintTicket";
  const size_t head = sizeof(PrintPropertiesCollection) + sizeof(PrintNamedProperty);
  HGLOBAL mem = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, head + sizeof kName + text.size());
  auto* block = static_cast<BYTE*>(mem);
  if (!block) return nullptr;
  auto* collection = reinterpret_cast<PrintPropertiesCollection*>(block);
  auto* property = reinterpret_cast<PrintNamedProperty*>(block + sizeof(PrintPropertiesCollection));
  auto* name = reinterpret_cast<WCHAR*>(block + head);
  std::memcpy(name, kName, sizeof kName);
  BYTE* buffer = block + head + sizeof kName;
  std::memcpy(buffer, text.data(), text.size());
  collection->numberOfProperties = 1;
  collection->propertiesCollection = property;
  property->propertyName = name;
  property->propertyValue.ePropertyType = kPropertyTypeBuffer;
  property->propertyValue.value.propertyBlob.cbBuf = DWORD(text.size());
  property->propertyValue.value.propertyBlob.pBuf = buffer;
  return collection;
}

// The Vista rendering plug-in's ticket writer, from the "3" folder of the
// driver directory; E_FAIL when it cannot be loaded.
HRESULT CallWpfDocEvent(IXMLDOMDocument2* doc, OEMDEV* s, HANDLE printer, DWORD flags) {
  const std::u16string path = zemra::ptprov::RenderPluginLibraryPath();
  if (path.empty()) return E_FAIL;
  HMODULE g = LoadLibraryW(path.c_str());
  if (!g) return E_FAIL;
  auto fn = GET_EXPORT(g, OutputPJL_WPFDocEvent);
  HRESULT hr = E_FAIL;
  if (fn) {
    std::vector<BYTE> state(848, 0);
    alignas(DEVOBJ) BYTE call[sizeof(DEVOBJ)] = {};
    BYTE* statePtr = state.data();
    std::memcpy(call + 8, &statePtr, sizeof statePtr);
    std::memcpy(call + 24, &printer, sizeof printer);
    std::memcpy(call + 48, &s, sizeof s);
    hr = fn(doc, reinterpret_cast<PDEVOBJ>(call), flags);
  }
  FreeLibrary(g);
  return hr;
}

// XPS event 7: the job's print ticket before the document sequence is added.
HRESULT PrintStartXps(HANDLE printer, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out, PINT result) {
  *result = DOCUMENTEVENT_SUCCESS;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return S_OK;
  struct Apartment {
    ~Apartment() { CoUninitialize(); }
  } apartment;
  IXMLDOMDocument2* doc = nullptr;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              reinterpret_cast<void**>(&doc))) ||
      !doc)
    return E_FAIL;
  struct Release {
    IXMLDOMDocument2* d;
    ~Release() { d->Release(); }
  } release{doc};
  LONG job = 0;
  std::string prefix;
  const auto* collection = cbIn >= sizeof(PrintPropertiesCollection) ? static_cast<const PrintPropertiesCollection*>(in)
                                                                      : nullptr;
  if (!ReadJobTicket(collection, doc, &job, &prefix)) return E_FAIL;
  std::vector<BYTE> dm = JobDevmode(printer, DWORD(job));
  OEMDEV* s = dm.empty() ? nullptr : FindOemDevInDevmode(reinterpret_cast<DEVMODEW*>(dm.data()));
  if (s && IsVistaOrLater() && !CheckDevmodeOemPart(printer, reinterpret_cast<DEVMODEW*>(dm.data()))) s = nullptr;
  if (!s) return E_FAIL;
  PrintStartOutcome outcome;
  PrintStartSteps(printer, nullptr, job, s, doc, TicketCreatesForm(doc), &outcome);
  if (!outcome.reached) return S_OK;
  DWORD flags = outcome.secure == 1 || outcome.secure == 2 ? 60 : 48;
  if (outcome.auth == 1) flags += 3;
  else if (outcome.auth == 2) flags += 1;
  CallWpfDocEvent(doc, s, printer, flags);
  if (out && cbOut >= sizeof(PrintPropertiesCollection*)) {
    PrintPropertiesCollection* answer = WriteJobTicket(doc, prefix);
    std::memcpy(out, &answer, sizeof answer);
  }
  return S_OK;
}

HRESULT PrintStartGdi(HANDLE printer, HDC hdc, ULONG cbIn, PVOID in, PINT result) {
  LONG job = 0;
  if (in && cbIn >= sizeof job) std::memcpy(&job, in, sizeof job);
  if (job == 0) {
    *result = DOCUMENTEVENT_FAILURE;
    return E_FAIL;
  }
  std::vector<BYTE> dm = JobDevmode(printer, DWORD(job));
  OEMDEV* s = dm.empty() ? nullptr : FindOemDevInDevmode(reinterpret_cast<DEVMODEW*>(dm.data()));
  // On Vista and later the record must pass the checks of the private part.
  if (s && IsVistaOrLater() && !CheckDevmodeOemPart(printer, reinterpret_cast<DEVMODEW*>(dm.data()))) s = nullptr;
  if (!s) {
    *result = DOCUMENTEVENT_UNSUPPORTED;
    return E_NOTIMPL;
  }
  *result = DOCUMENTEVENT_SUCCESS;
  PrintStartOutcome outcome;
  PrintStartSteps(printer, hdc, job, s, nullptr, IsFormCreation(*s), &outcome);
  return S_OK;
}

// GDI create-DC-pre: the device talk of Windows 2000, which tells the
// application whether print start will prompt.
HRESULT CreateDcPre(HANDLE printer, ULONG cbIn, PVOID in, PINT result) {
  *result = DOCUMENTEVENT_SUCCESS;
  OSVERSIONINFOEXW os{};
  os.dwOSVersionInfoSize = sizeof os;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&os)) || os.dwMajorVersion != 5 || os.dwMinorVersion != 0)
    return S_OK;
  if (!in || cbIn < sizeof(DOCEVENT_CREATEDCPRE)) return S_OK;
  const auto* args = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
  DEVMODEW* dm = args->pdm;
  if (!dm || !CheckDevmodeOemPart(printer, dm)) return S_OK;
  OEMDEV* s = FindOemDevInDevmode(dm);
  if (!s) return S_OK;
  DevOptionArea area{};
  ReadDevOptionData(&area, printer);
  const PrintStartLibrary lib(LoadLibraryW(oemui::KitSiblingPath(u"_U.DLL").c_str()));
  bool prompt = false;
  {
    Session session(lib);
    if (lib.createDc) {
      const std::u16string name = PrinterInfoText(printer, false);
      lib.createDc(printer, name.c_str(), &area);
    }
    if (HKEY key = OpenHandoffKey(printer)) {
      SaveOptionIdListHandoff(key, area);
      RegCloseKey(key);
    }
    prompt = (IsUserAuthenticationOn(area) || IsAccountTrackOn(area)) &&
             (area.VerifyAuthentic || area.PopupAuthenticDlg);
    if (g_pModelTable && IsSecurePrintFixedForPrinter(g_pModelTable, &area, g_pDeviceOptionTable, printer))
      s->nOutputMethod = 3;
  }
  if (IsFormCreation(*s) || prompt || IsSecurePrintPromptNeeded(printer, *s, area) ||
      IsPrintStartAuthRequired(*s, area))
    return S_OK;
  *result = DOCUMENTEVENT_UNSUPPORTED;
  return E_NOTIMPL;
}

#if defined(KIT_A)
// The job's record and the device state, as the rendering plug-in of the
// job's device context hands out copies of them; false when either escape
// fails.
bool ReadRendererCopies(HDC dc, std::vector<BYTE>* record, std::vector<BYTE>* state) {
  record->assign(kOemDevSize, 0);
  state->assign(kRendererStateBytes, 0);
  auto copy = [dc](int escape, std::vector<BYTE>* out) {
    return ExtEscape(dc, escape, 0, nullptr, int(out->size()), reinterpret_cast<LPSTR>(out->data())) > 0;
  };
  return dc && copy(kEscGetJobRecord, record) && copy(kEscGetRendererState, state);
}

// The interim road's start of the document: print start on the renderer's
// copy of the job's record.
HRESULT PrintStartInterim(HANDLE printer, HDC hdc, ULONG cbIn, PVOID in, PINT result) {
  LONG job = 0;
  if (in && cbIn >= sizeof job) std::memcpy(&job, in, sizeof job);
  std::vector<BYTE> record, state;
  if (job == 0 || !ReadRendererCopies(hdc, &record, &state)) {
    *result = DOCUMENTEVENT_FAILURE;
    return E_FAIL;
  }
  auto* s = reinterpret_cast<OEMDEV*>(record.data());
  *result = DOCUMENTEVENT_SUCCESS;
  PrintStartOutcome outcome;
  PrintStartSteps(printer, hdc, job, s, nullptr, IsFormCreation(*s), &outcome, true);
  return S_OK;
}

// The interim road's page start: a form job whose output goes on and whose
// renderer holds no form file yet is handed the file its start chose,
// placed past the header.
HRESULT StartPageInterim(HANDLE printer, HDC hdc, PINT result) {
  std::vector<BYTE> record, state;
  if (!ReadRendererCopies(hdc, &record, &state)) {
    *result = DOCUMENTEVENT_FAILURE;
    return E_FAIL;
  }
  *result = DOCUMENTEVENT_SUCCESS;
  if (!IsFormCreation(*reinterpret_cast<const OEMDEV*>(record.data()))) return S_OK;
  INT64 held = 0;
  std::memcpy(&held, state.data() + kRendererFormFile, sizeof held);
  if (ExtEscape(hdc, kEscQuerySuppressForm, 0, nullptr, 0, nullptr) > 0 || held != -1) return S_OK;
  HKEY key = OpenHandoffKey(printer);
  if (!key) return S_OK;
  HANDLE file = overlay_form::OpenForPages(key, kInterimFormMagic, FILE_SHARE_READ);
  RegCloseKey(key);
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  if (ExtEscape(hdc, kEscFormFile, sizeof file, reinterpret_cast<LPCSTR>(&file), 0, nullptr) <= 0) {
    CloseHandle(file);
    *result = DOCUMENTEVENT_UNSUPPORTED;
    return E_FAIL;
  }
  return S_OK;
}

// The XP kit's document events: the GDI path's events, whatever the
// context; print start and page start through the renderer's escapes.
HRESULT RunDocumentStartInterimUI(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                                  PINT result) {
  switch (event) {
    case DOCUMENTEVENT_QUERYFILTER: {
      auto* filter = static_cast<PDOCEVENT_FILTER>(out);
      const UINT count = UINT(std::size(kGdiEvents));
      if (filter && filter->cElementsAllocated >= count &&
          cbOut >= offsetof(DOCEVENT_FILTER, aDocEventCall) + count * sizeof(DWORD)) {
        filter->cElementsReturned = count;
        std::memcpy(filter->aDocEventCall, kGdiEvents, sizeof kGdiEvents);
      }
      *result = DOCUMENTEVENT_SUCCESS;
      return S_OK;
    }
    case DOCUMENTEVENT_CREATEDCPRE:
      return CreateDcPre(printer, cbIn, in, result);
    case DOCUMENTEVENT_STARTPAGE:
      return StartPageInterim(printer, hdc, result);
    case DOCUMENTEVENT_STARTDOCPOST:
      return PrintStartInterim(printer, hdc, cbIn, in, result);
    default:
      *result = DOCUMENTEVENT_SUCCESS;
      return S_OK;
  }
}
#endif

}  // namespace

HRESULT OemDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                         PINT result) {
  if (!result) return E_POINTER;
#if defined(KIT_A)
  return RunDocumentStartInterimUI(printer, hdc, event, cbIn, in, cbOut, out, result);
#endif
  const bool xps = hdc == reinterpret_cast<HDC>(-1);
  if (event == DOCUMENTEVENT_QUERYFILTER) {
    auto* filter = static_cast<PDOCEVENT_FILTER>(out);
    const DWORD* events = xps ? kXpsEvents : kGdiEvents;
    const UINT count = xps ? UINT(std::size(kXpsEvents)) : UINT(std::size(kGdiEvents));
    if (filter && cbOut >= offsetof(DOCEVENT_FILTER, aDocEventCall)) {
      if (filter->cElementsAllocated >= count &&
          cbOut >= offsetof(DOCEVENT_FILTER, aDocEventCall) + count * sizeof(DWORD)) {
        filter->cElementsReturned = count;
        std::memcpy(filter->aDocEventCall, events, count * sizeof(DWORD));
      } else if (xps) {
        filter->cElementsNeeded = count;
      }
    }
    *result = DOCUMENTEVENT_SUCCESS;
    return S_OK;
  }
  if (!xps && event == DOCUMENTEVENT_STARTDOCPOST) return PrintStartGdi(printer, hdc, cbIn, in, result);
  if (!xps && event == DOCUMENTEVENT_CREATEDCPRE) return CreateDcPre(printer, cbIn, in, result);
  if (xps && event == DOCUMENTEVENT_XPS_ADDFIXEDDOCUMENTSEQUENCEPRINTTICKETPRE)
    return PrintStartXps(printer, cbIn, in, cbOut, out, result);
  *result = DOCUMENTEVENT_SUCCESS;
  return S_OK;
}
