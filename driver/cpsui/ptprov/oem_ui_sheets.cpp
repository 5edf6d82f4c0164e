#include "oem_ui_sheets.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <cstring>
#include <string>

#include "dev_settings.h"
#include "devtalk/bidi_exports.h"
#include "password_cipher.h"
#include "files/credential_store.h"
#include "files/settings_exports.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "mytab/mytab_context.h"
#include "oem_devmode.h"
#include "oem_ui_events.h"
#include "oem_ui_state.h"
#include "base/vendor_name.h"
#include "constraints/device_service_caps.h"
#include "model/disp_strings.h"
#include "oemdev.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_summary.h"
#include "settings/user_key.h"
#include "sheet_layout.h"

namespace {

// The plug-in's option item: its name and its two choices, strings of the
// image library.
constexpr UINT kPassThroughName = 9058, kPassThroughEnable = 9059, kPassThroughDisable = 9060;
// Names of host items that the plug-in hides (the host's string numbers).
constexpr ULONG_PTR kHiddenHostNames[] = {459, 464, 471};
// Document sheet markers (byte 0: the PostScript plug-in; byte 1: 1 document, 2 printer).
constexpr BYTE kPsPlugin = 1, kDocumentSheet = 1, kPrinterSheet = 2;
// Block offsets of the sheet's host fields.
constexpr size_t kBlockSheetHandle = 8, kBlockAddResult = 16, kBlockSheetFunction = 24;

struct PageRow {
  const char* procedure;
  WORD templateId;
  const char* table;
  const char* key;
};
constexpr PageRow kMyTabPage = {"Prc_DocMyTabProc", 800, "Property_MT1", "Prop_MyTab1"};
constexpr PageRow kDocumentPages[] = {
    {"Prc_DocPaper1Proc", 100, "Property_1", "Prop_Basic"},
    {"Prc_DocPaper2Proc", 101, "Property_2", "Prop_Layout"},
    {"Prc_DocFinishingProc_T2", 110, "Property_12", "Prop_Finisher"},
    {"Prc_DocCoverPageProc_T2", 113, "Property_3", "Prop_CoverPage"},
    {"Prc_DocWOProc", 104, "Property_4", "Prop_WatermarksForms"},
    {"Prc_DocQualityProc", 105, "Property_6", "Prop_Quality"},
    {"Prc_DocOtherProc", 187, "Property_Other", "Prop_Other"},
};
constexpr PageRow kPrinterPages[] = {
    {"Prc_PrnDeviceOptionProc", 156, "Property_10", "Prop_Configure"},
    {"Prc_PrnSettingsProc", 157, "Property_11", "Prop_Settings"},
};

template <class T>
void Put(BYTE* block, size_t at, T v) {
  std::memcpy(block + at, &v, sizeof v);
}

DWORD PrinterDword(HANDLE printer, LPCWSTR name) {
  DWORD type = 0, got = 0, v = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(&v), sizeof v, &got) !=
          ERROR_SUCCESS ||
      got != sizeof v)
    return 0;
  return v;
}

// The user's ExcelJobCtrl in force: the stored value, else the model's
// default, which is then stored for the user.
INT32 TakeExcelJobCtrl(HANDLE printer) {
  const INT32 v = ReadExcelJobCtrl(printer, nullptr);
  WriteExcelJobCtrl(printer, DWORD(v));
  return v;
}

// The charge-and-host record of the printer block: printer data "Host" as
// stored (its first 34 bytes) and "ChargeNumber" in the ANSI code page (its
// first 5 bytes).
constexpr size_t kHostRecordHost = 81, kHostRecordHostBytes = 34, kHostRecordCharge = 115, kHostRecordChargeBytes = 5;

// A REG_SZ of the printer's data, whole; empty when missing.
std::u16string PrinterText(HANDLE printer, LPCWSTR name) {
  DWORD type = 0, got = 0;
  GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, nullptr, 0, &got);
  if (got == 0 || got > 64 * 1024) return {};
  std::vector<BYTE> buf(got + 2, 0);
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, buf.data(), got, &got) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()));
}

// The stored "Host" as the record's field holds it.
void HostField(HANDLE printer, BYTE out[kHostRecordHostBytes]) {
  std::memset(out, 0, kHostRecordHostBytes);
  const std::u16string host = PrinterText(printer, u"Host");
  std::memcpy(out, host.data(), std::min(host.size() * 2, kHostRecordHostBytes));
}

// The stored "ChargeNumber" as the record's field holds it.
void ChargeField(HANDLE printer, BYTE out[kHostRecordChargeBytes]) {
  std::memset(out, 0, kHostRecordChargeBytes);
  const std::u16string charge = PrinterText(printer, u"ChargeNumber");
  char ansi[64] = {};
  if (!charge.empty())
    WideCharToMultiByte(CP_ACP, 0, charge.c_str(), -1, ansi, sizeof ansi - 1, nullptr, nullptr);
  std::memcpy(out, ansi, kHostRecordChargeBytes);
}

void FillHostRecord(HANDLE printer, BYTE* record) {
  HostField(printer, record + kHostRecordHost);
  ChargeField(printer, record + kHostRecordCharge);
}

// What the sheet's apply hands the plug-in's call-backs: the record that the
// pages' apply builds (SheetApplyRecord); null when the call-back came
// without it (the host's own items page passes none).
const SheetApplyRecord* ApplyRecord(PCPSUICBPARAM cb) {
  return cb->UserData ? reinterpret_cast<const SheetApplyRecord*>(cb->UserData) : nullptr;
}

// Tells the host to keep the sheet's result, through the sheet function of
// the apply record.
void KeepResult(const SheetApplyRecord* r) {
  if (!r || !r->hComPropSheet || !r->pfnComPropSheet) return;
  reinterpret_cast<PFNCOMPROPSHEET>(r->pfnComPropSheet)(r->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
}

// The dialog's own OK and Cancel buttons go out of sight: the sheet's
// buttons decide.
void HideDialogButtons(HWND dialog) {
  if (!dialog) return;
  for (int id : {IDOK, IDCANCEL})
    if (HWND b = GetDlgItem(dialog, id)) SetWindowPos(b, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A string of the kit's image library, copied into the host's heap.
LPWSTR HeapString(HANDLE heap, UINT id) {
  WCHAR text[128] = {};
  if (HMODULE r = LoadLibraryW(oemui::KitSiblingPath(u"_R.DLL").c_str())) {
    LoadStringW(r, id, text, 128);
    FreeLibrary(r);
  }
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* out = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, text, n * sizeof(WCHAR));
  return out;
}

// The page's title: the display text of its table and key in the model data,
// cut to 47 characters; false without the library or the text.
bool PageTitle(const PageRow& row, WCHAR title[48]) {
  HMODULE u = LoadLibraryW(oemui::KitSiblingPath(u"_U.DLL").c_str());
  if (!u) return false;
  auto fn = GET_EXPORT(u, SetDispStringSingle);
  WCHAR text[290] = {};
  const bool ok = fn && fn(oemui::g_hModule, row.table, row.key, text) && text[0];
  FreeLibrary(u);
  if (!ok) return false;
  std::memset(title, 0, 48 * sizeof(WCHAR));
  std::memcpy(title, text, std::min<size_t>(std::char_traits<char16_t>::length(text), 47) * sizeof(WCHAR));
  return true;
}

// Adds one page under the sheet handle: its template from the dialog-template
// library, its procedure by name from the user-interface library, the block
// as its parameter. A page whose template the library lacks is left out (the
// sheet could not be shown with it); a missing procedure leaves the page
// without one. 0 when the host refused the page.
LONG_PTR AddPage(PPROPSHEETUI_INFO info, HANDLE sheet, const PageRow& row, HMODULE dlgLib, HMODULE uiLib,
                 BYTE* block, bool* skipped) {
  *skipped = false;
  if (dlgLib && !FindResourceW(dlgLib, MAKEINTRESOURCEW(row.templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG))) {
    *skipped = true;
    return 1;
  }
  static thread_local WCHAR title[48];
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_HASHELP;
  if (PageTitle(row, title)) {
    page.dwFlags |= PSP_USETITLE;
    page.pszTitle = title;
  }
  page.hInstance = dlgLib;
  page.pszTemplate = MAKEINTRESOURCEW(row.templateId);
  page.pfnDlgProc = uiLib ? reinterpret_cast<DLGPROC>(GetProcAddress(uiLib, row.procedure)) : nullptr;
  page.lParam = reinterpret_cast<LPARAM>(block);
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&page);
  if (!h) return 0;
  const LONG_PTR r = info->pfnComPropSheet(sheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(h), 0);
  Put(block, kBlockAddResult, r);
  info->Result = ULONG_PTR(r);
  return r;
}

// Which My Tab mode the printer's user gets: the model's mode for the access
// kind (2 a printer shared from another computer, 0 an administrator, 1 a user).
int MyTabMode(HANDLE printer, LPCWSTR name) {
  const ModelTable* mt = g_pModelTable;
  if (!mt) return 0;
  int kind = 1;
  if (IsPrinterKeyAbsent(printer)) {
    kind = 2;
  } else {
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    if (name && OpenPrinterW(const_cast<LPWSTR>(name), &admin, &d) && admin) {
      kind = 0;
      ClosePrinter(admin);
    }
  }
  return kind == 0 ? mt->byMyTabOpen : kind == 1 ? mt->byMyTabOpenUser : mt->byMyTabOpenClient;
}

// The document block's device-talk fields: the session, and the driver user
// password as stored, its stored length and deciphered (code page 1252,
// widened). The deciphered copy lives while the sheet is open.
constexpr size_t kDocSession = 121400, kDocDriverPassStored = 121580, kDocDriverPassLength = 121654,
                 kDocDriverPass = 121660, kDriverPassStoredBytes = 76, kDriverPassUnits = 73;

// Entry points of the user-interface library that the sheets bind by name;
// each is null on its own when missing.
struct SheetBidi {
  decltype(&PVRACom_Create) create = nullptr;
  decltype(&PVRACom_Delete) destroy = nullptr;
  decltype(&Bidi_DevicePropertySheets_Init) deviceInit = nullptr;
  decltype(&Bidi_DocumentPropertySheets_Init) documentInit = nullptr;
  decltype(&FindOEMDevPtr) findOemDev = nullptr;
  explicit SheetBidi(HMODULE u) {
    if (!u) return;
    create = GET_EXPORT(u, PVRACom_Create);
    destroy = GET_EXPORT(u, PVRACom_Delete);
    deviceInit = GET_EXPORT(u, Bidi_DevicePropertySheets_Init);
    documentInit = GET_EXPORT(u, Bidi_DocumentPropertySheets_Init);
    findOemDev = GET_EXPORT(u, FindOEMDevPtr);
  }
};

// Opens the sheet's device web-service session, kept in the document block
// and in the sheet's state, where the pages and their dialogs find the
// device's answers.
void OpenSheetSession(OemUiPlugin& ui, BYTE* doc) {
  const SheetBidi bidi(ui.uiLib);
  if (!ui.session && bidi.create && bidi.destroy) ui.session = bidi.create();
  Put(doc, kDocSession, ui.session);
  Put(doc, sheet::kDocUiState + sheet::kUiDeviceAuthInfo, ui.session);
}

void CloseSheetSession(OemUiPlugin& ui, BYTE* doc) {
  const SheetBidi bidi(ui.uiLib);
  if (ui.session && bidi.destroy) bidi.destroy(ui.session);
  ui.session = nullptr;
  Put<void*>(doc, kDocSession, nullptr);
  Put<void*>(doc, sheet::kDocUiState + sheet::kUiDeviceAuthInfo, nullptr);
}

// Printer data "PivotraDrvUserPass" into the document block: as stored, its
// length, and deciphered; zeroed when missing.
void ReadDriverPassIntoBlock(HANDLE printer, BYTE* doc) {
  std::memset(doc + kDocDriverPassStored, 0, kDriverPassStoredBytes);
  Put<DWORD>(doc, kDocDriverPassLength, 0);
  std::memset(doc + kDocDriverPass, 0, kDriverPassUnits * sizeof(WCHAR));
  DWORD type = 0, got = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"PivotraDrvUserPass"), &type, doc + kDocDriverPassStored,
                      kDriverPassStoredBytes, &got) != ERROR_SUCCESS) {
    std::memset(doc + kDocDriverPassStored, 0, kDriverPassStoredBytes);
    return;
  }
  Put<DWORD>(doc, kDocDriverPassLength, got);
  CHAR clear[kDevsvcDriverPasswordMax + 1] = {};
  ReadDriverUserPassword(printer, clear);
  WCHAR wide[kDriverPassUnits] = {};
  if (clear[0] && MultiByteToWideChar(1252, 0, clear, -1, wide, kDriverPassUnits) > 0)
    std::memcpy(doc + kDocDriverPass, wide, sizeof wide);
  cipher::Cleanse(clear, sizeof clear);
  cipher::Cleanse(wide, sizeof wide);
}

// The sheet's end: the session closes and the deciphered password goes.
void ForgetDriverPass(BYTE* doc) {
  cipher::Cleanse(doc + kDocDriverPassStored, kDriverPassStoredBytes);
  cipher::Cleanse(doc + kDocDriverPass, kDriverPassUnits * sizeof(WCHAR));
  Put<DWORD>(doc, kDocDriverPassLength, 0);
}

void WriteStorageFlag(HANDLE printer, const DevOptionArea& area) {
  DWORD storage = g_pModelTable && IsStorageOptionAvailable(g_pModelTable, g_pDeviceOptionTable, &area) ? 1 : 0;
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"LDCol"), REG_DWORD, reinterpret_cast<BYTE*>(&storage),
                  sizeof storage);
}

// The printer's default private record: the one in its default DEVMODE (as
// the user-interface library finds it), else the process default.
void PrinterDefaultRecord(HANDLE printer, const SheetBidi& bidi, OEMDEV* out) {
  std::memcpy(out, &DefaultOemDev(), kOemDevSize);
  DWORD needed = 0;
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  if (!needed || !bidi.findOemDev) return;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 8, buf.data(), needed, &needed)) return;
  DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
  if (!dm) return;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  if (p < buf.data() || p + size_t(dm->dmSize) + dm->dmDriverExtra > buf.data() + buf.size()) return;
  if (const OEMDEV* s = bidi.findOemDev(dm)) std::memcpy(out, s, kOemDevSize);
}

// The device talk when the printer sheet opens: with automatic acquisition,
// the device's answers go into the device options (stored when they
// changed), and the storage flag follows.
void DeviceSheetDeviceTalk(OemUiPlugin& ui, HANDLE printer, LPCWSTR name, const BYTE* doc, DevOptionArea* area,
                           OEMDEV* record) {
  if (!area->AutoAcquisition) return;
  const SheetBidi bidi(ui.uiLib);
  if (bidi.deviceInit) {
    const ModelTable* mt = g_pModelTable;
    BOOL taken = FALSE;
    LoadUserCredentials(printer, g_szVendorName, record, IsMiddleServerAuthSelected(area) != FALSE,
                        mt && mt->bUseDefaultLoginUserName, &taken, mt, area);
    // What the device talk keeps for the sheet, with the driver user
    // password as the sheet holds it; wiped afterwards.
    std::vector<BYTE> state(sheet::kUiStateBytes, 0);
    SheetDeviceTalk* talk = SheetDeviceTalkOf(state.data());
    std::memcpy(talk->szDriverUserPassword, doc + kDocDriverPass, sizeof talk->szDriverUserPassword);
    BOOL optionsChanged = FALSE, traysChanged = FALSE, keyFetched = FALSE;
    const DWORD answer = bidi.deviceInit(printer, name, ui.session, area, state.data(), record, &optionsChanged,
                                         &traysChanged, &keyFetched);
    cipher::Cleanse(state.data(), state.size());
    if (answer == 0 && (optionsChanged || traysChanged || keyFetched))
      SetPrinterDataW(printer, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, reinterpret_cast<BYTE*>(area),
                      sizeof *area);
  }
  WriteStorageFlag(printer, *area);
}

// Stores the driver's default DEVMODE (from DocumentPropertiesW) as the
// printer's default when it has none. (The spooler answers a printer that no
// driver stored a DEVMODE for with a public part alone, which counts as none.)
void EnsurePrinterDefaultDevmode(HANDLE printer, LPWSTR name) {
  DWORD needed = 0;
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  if (needed && GetPrinterW(printer, 8, buf.data(), needed, &needed)) {
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
    if (dm && dm->dmDriverExtra != 0) return;
  }
  const LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
  if (size <= 0) return;
  std::vector<BYTE> dm(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, printer, name, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr, DM_OUT_BUFFER) !=
      IDOK)
    return;
  PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(dm.data())};
  SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0);
}

bool LoadLibraries(OemUiPlugin& ui) {
  if (!ui.dlgLib) ui.dlgLib = LoadLibraryW(oemui::KitSiblingPath(u"_S.DLL").c_str());
  if (!ui.uiLib) ui.uiLib = LoadLibraryW(oemui::KitSiblingPath(u"_U.DLL").c_str());
  return true;
}

void FreeLibraries(OemUiPlugin& ui) {
  if (ui.dlgLib) FreeLibrary(ui.dlgLib);
  if (ui.uiLib) FreeLibrary(ui.uiLib);
  ui.dlgLib = ui.uiLib = nullptr;
}

// The host's common UI for the document sheet: the plug-in's one item and
// the host items it hides.
HRESULT DocumentCommonUI(OemUiPlugin& ui, POEMCUIPPARAM cuip) {
  BYTE* block = ui.DocBlock();
  if (!cuip->pOEMOptItems) {
    cuip->cOEMOptItems = 1;
    return S_OK;
  }
  cuip->OEMCUIPCallback = reinterpret_cast<OEMCUIPCALLBACK>(GetProcAddress(oemui::g_hModule, "OEMDocUICallBack"));
  cuip->pOEMUserData = block;
  OPTITEM& item = cuip->pOEMOptItems[0];
  std::memset(&item, 0, sizeof item);
  item.cbSize = sizeof item;
  item.Level = 1;
  item.Flags = OPTIF_HIDE | OPTIF_CALLBACK;
  item.pName = HeapString(cuip->hOEMHeap, kPassThroughName);
  auto* type = static_cast<OPTTYPE*>(HeapAlloc(cuip->hOEMHeap, HEAP_ZERO_MEMORY, sizeof(OPTTYPE) + 2 * sizeof(OPTPARAM)));
  if (!type) return E_OUTOFMEMORY;
  auto* params = reinterpret_cast<OPTPARAM*>(type + 1);
  type->cbSize = sizeof(OPTTYPE);
  type->Type = TVOT_COMBOBOX;
  type->Count = 2;
  type->pOptParam = params;
  params[0].cbSize = params[1].cbSize = sizeof(OPTPARAM);
  params[0].pData = HeapString(cuip->hOEMHeap, kPassThroughDisable);
  params[1].pData = HeapString(cuip->hOEMHeap, kPassThroughEnable);
  item.pOptType = type;
  const auto* s = static_cast<const OEMDEV*>(cuip->pOEMDM);
  item.Sel = s && s->bPassthruOff == 0 ? 1 : 0;
  Put<DWORD>(block, sheet::kDocPsCompatible, PrinterDword(cuip->hPrinter, u"HF_PsCompatible"));
  Put<DWORD>(block, sheet::kDocImageMode, PrinterDword(cuip->hPrinter, u"HF_ImageMode"));
  for (DWORD i = 0; cuip->pDrvOptItems && i < cuip->cDrvOptItems; ++i) {
    OPTITEM& host = cuip->pDrvOptItems[i];
    const BYTE id = host.DMPubID;
    bool hide = (id >= 1 && id <= 12) || (id >= 15 && id <= 17);
    const auto name = reinterpret_cast<ULONG_PTR>(host.pName);
    for (ULONG_PTR n : kHiddenHostNames) hide |= name == n;
    if (hide) host.Flags |= OPTIF_HIDE;
  }
  return S_OK;
}

#if defined(KIT_A)
// Installable options of the host's printer sheet that the XP kit's plug-in
// hides (the image library's strings: the start of the item's name), and the
// duplex unit's item, which it answers itself.
constexpr UINT kHiddenInstallables[] = {9002, 9062, 9950, 9951, 9952, 9953, 9955, 9004, 9005, 9006};
constexpr UINT kDuplexUnitName = 9008;
constexpr ULONG_PTR kHostHiddenGroup = 407;
constexpr BYTE kDuplexUnitItem = 101;

bool NameStartsWith(LPCWSTR name, const std::u16string& prefix) {
  return !prefix.empty() && std::u16string_view(name).substr(0, prefix.size()) == prefix;
}

// The XP kit's printer sheet: the host's duplex unit item comes back to the
// plug-in, the host's other installable options are hidden.
void HideCoreDriverItems(POEMCUIPPARAM cuip) {
  HMODULE strings = LoadLibraryW(oemui::KitSiblingPath(u"_R.DLL").c_str());
  auto text = [&](UINT id) {
    WCHAR buffer[256] = {};
    const int n = strings ? LoadStringW(strings, id, buffer, 256) : 0;
    return std::u16string(buffer, std::max(n, 0));
  };
  const std::u16string duplexUnit = text(kDuplexUnitName);
  std::vector<std::u16string> hidden;
  for (UINT id : kHiddenInstallables) hidden.push_back(text(id));
  const bool nt = GetOsVersionClass() >= 0;
  for (DWORD i = 0; cuip->pDrvOptItems && i < cuip->cDrvOptItems; ++i) {
    OPTITEM& host = cuip->pDrvOptItems[i];
    const auto number = reinterpret_cast<ULONG_PTR>(host.pName);
    if (host.Level == 1 && nt && number == kHostHiddenGroup) host.Flags |= OPTIF_HIDE;
    if (host.Level != 2 || number <= 0xFFFF) continue;  // a string number, not a text
    if (NameStartsWith(host.pName, duplexUnit)) {
      host.Flags |= OPTIF_CALLBACK;
      host.UserItemID = kDuplexUnitItem;
    }
    if (nt && std::any_of(hidden.begin(), hidden.end(), [&](const auto& h) { return NameStartsWith(host.pName, h); }))
      host.Flags |= OPTIF_HIDE;
  }
  if (strings) FreeLibrary(strings);
}
#endif

HRESULT PrinterCommonUI(OemUiPlugin& ui, POEMCUIPPARAM cuip) {
  if (!cuip->pOEMOptItems) {
    cuip->cOEMOptItems = 1;
    return S_OK;
  }
  cuip->OEMCUIPCallback =
      reinterpret_cast<OEMCUIPCALLBACK>(GetProcAddress(oemui::g_hModule, "OEMPrinterUICallBack"));
  // {the driver-UI interface, the dialog-template library, 0}
  auto* data = static_cast<BYTE*>(HeapAlloc(cuip->hOEMHeap, HEAP_ZERO_MEMORY, 24));
  if (!data) return E_OUTOFMEMORY;
  Put(data, 0, ui.Helper());
  Put(data, 8, oemui::g_hDlgResInst);
  cuip->pOEMUserData = data;
  OPTITEM& item = cuip->pOEMOptItems[0];
  std::memset(&item, 0, sizeof item);
  item.cbSize = sizeof item;
  item.Level = 1;
  item.Flags = OPTIF_HIDE | OPTIF_CALLBACK;
#if defined(KIT_A)
  HideCoreDriverItems(cuip);
#endif
  return S_OK;
}

}  // namespace

HRESULT OemCommonUIProp(OemUiPlugin& ui, DWORD mode, POEMCUIPPARAM cuip) {
  if (!cuip || (mode != OEMCUIP_DOCPROP && mode != OEMCUIP_PRNPROP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  BYTE* block = ui.DocBlock();
  Put(block, sheet::kDocOemCuipParam, cuip);
  Put(block, sheet::kDocDriverUi, ui.Helper());
  DevOptionArea area{};
  ReadDevOptionData(&area, cuip->hPrinter);
  std::memcpy(block + sheet::kDocDevOptions, &area, sizeof area);
  return mode == OEMCUIP_DOCPROP ? DocumentCommonUI(ui, cuip) : PrinterCommonUI(ui, cuip);
}

HRESULT OemDocumentPropertySheets(OemUiPlugin& ui, PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  BYTE* block = ui.DocBlock();
  auto* ps = reinterpret_cast<POEMUIPSPARAM>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
      }
      // The host's no-permission flag is left as the host set it: the pages
      // read it to decide whether the user may change the settings.
      INSERTPSUIPAGE_INFO group{};
      group.cbSize = sizeof group;
      group.Type = PSUIPAGE_GROUP_PARENT;
      group.Mode = INSPSUIPAGE_MODE_FIRST_CHILD;
      const auto groupHandle = reinterpret_cast<HANDLE>(info->pfnComPropSheet(
          info->hComPropSheet, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LPARAM>(&group)));
      HANDLE sheet = groupHandle ? groupHandle : info->hComPropSheet;
      LoadLibraries(ui);
      OpenSheetSession(ui, block);
      ReadDriverPassIntoBlock(ps->hPrinter, block);
      block[0] = kPsPlugin;
      block[1] = kDocumentSheet;
      Put(block, kBlockSheetHandle, sheet);
      Put(block, kBlockSheetFunction, info->pfnComPropSheet);
      Put(block, sheet::kDocOemUipsParam, ps);
      Put(block, sheet::kDocDialogLibrary, ui.dlgLib);
      Put(block, sheet::kDocDialogLibrary + 8, ui.uiLib);
      DevOptionArea area{};
      ReadDevOptionData(&area, ps->hPrinter);
      std::memcpy(block + sheet::kDocDevOptions, &area, sizeof area);
      // With settings taken from the device, the storage flag follows the
      // device options (only a user who may change the printer writes it).
      if (area.AutoAcquisition && ps->pPrinterName) {
        HANDLE all = nullptr;
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(ps->pPrinterName, &all, &d) && all) {
          WriteStorageFlag(all, area);
          ClosePrinter(all);
        }
      }
      // With settings taken from the device, the sheet asks the device how it
      // authenticates (and for the lists the pages show) before the pages
      // open; the answers stay in the sheet's session for the pages'
      // dialogs (Verify among them).
      if (const SheetBidi bidi(ui.uiLib); area.AutoAcquisition && bidi.documentInit && ui.session && ps->pPrinterName)
        bidi.documentInit(ps->hPrinter, ps->pPrinterName, ui.session,
                          reinterpret_cast<DevOptionArea*>(block + sheet::kDocDevOptions), block + sheet::kDocUiState,
                          static_cast<OEMDEV*>(ps->pOEMDM));
      Put<INT32>(block, sheet::kDocUiState + sheet::kUiExcelJobCtrl, TakeExcelJobCtrl(ps->hPrinter));
      ui.myTabMode = MyTabMode(ps->hPrinter, ps->pPrinterName);
      bool skipped = false;
      if (ui.myTabMode != 0 && !AddPage(info, sheet, kMyTabPage, ui.dlgLib, ui.uiLib, block, &skipped)) return E_FAIL;
      // The pages ask these two words whether the sheet has a My Tab page.
      Put<INT32>(block, sheet::kDocUiState + mytab::kUiPresent, ui.myTabMode != 0 && !skipped ? 1 : 0);
      Put<INT32>(block, sheet::kDocUiState + mytab::kUiOnly, ui.myTabMode == 2 && !skipped ? 1 : 0);
      if (ui.myTabMode != 2) {
        for (const PageRow& row : kDocumentPages)
          if (!AddPage(info, sheet, row, ui.dlgLib, ui.uiLib, block, &skipped)) return E_FAIL;
      }
      if (!(ps->dwFlags & DM_NOPERMISSION))
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(sheet), 0);
      return S_OK;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      if (auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam))
        header->pTitle = const_cast<LPWSTR>(u"OEM UI Page");
      return S_OK;
    case PROPSHEETUI_REASON_SET_RESULT:
      if (ps && ps->pOEMDM) {
        auto* s = static_cast<OEMDEV*>(ps->pOEMDM);
        s->dwChecksum = ComputeSettingsChecksum(s);
      }
      if (auto* sr = reinterpret_cast<PSETRESULT_INFO>(lParam)) info->Result = ULONG_PTR(sr->Result);
      return S_OK;
    case PROPSHEETUI_REASON_DESTROY:
      CloseSheetSession(ui, block);
      ForgetDriverPass(block);
      FreeLibraries(ui);
      return S_OK;
    default:
      return S_OK;
  }
}

HRESULT OemDevicePropertySheets(OemUiPlugin& ui, PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  auto* ps = reinterpret_cast<POEMUIPSPARAM>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return E_FAIL;
      }
      // A printer without a default DEVMODE gets the driver's.
      EnsurePrinterDefaultDevmode(ps->hPrinter, ps->pPrinterName);
      // The printer's initialisation runs once, when a sheet first opens.
      HANDLE all = nullptr;
      PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (ps->pPrinterName && OpenPrinterW(ps->pPrinterName, &all, &d) && all) {
        DWORD type = 0, got = 0, done = 0;
        if (GetPrinterDataW(all, const_cast<LPWSTR>(u"InitializeData"), &type, reinterpret_cast<BYTE*>(&done),
                            sizeof done, &got) != ERROR_SUCCESS) {
          done = 0;
          SetPrinterDataW(all, const_cast<LPWSTR>(u"InitializeData"), REG_DWORD, reinterpret_cast<BYTE*>(&done),
                          sizeof done);
        }
        if (done == 0) {
          InitializePrinter(ps->pPrinterName);
          SetInitializeDataFlag(ps->pPrinterName);
        }
        ClosePrinter(all);
      }
      LoadLibraries(ui);
      BYTE* doc = ui.DocBlock();
      OpenSheetSession(ui, doc);
      ReadDriverPassIntoBlock(ps->hPrinter, doc);
      auto* block = static_cast<BYTE*>(HeapAlloc(ps->hOEMHeap, HEAP_ZERO_MEMORY, sheet::kPrnBlockBytes));
      if (!block) return E_OUTOFMEMORY;
      DevOptionArea area{};
      ReadDevOptionData(&area, ps->hPrinter);
      OEMDEV* record = reinterpret_cast<OEMDEV*>(block + sheet::kPrnSettings);
      PrinterDefaultRecord(ps->hPrinter, SheetBidi(ui.uiLib), record);
      const std::u16string printerName = ps->pPrinterName ? std::u16string(ps->pPrinterName) : std::u16string();
      DeviceSheetDeviceTalk(ui, ps->hPrinter, printerName.c_str(), doc, &area, record);
      block[0] = kPsPlugin;
      block[1] = kPrinterSheet;
      Put(block, sheet::kPrnPrinter, ps->hPrinter);
      std::memcpy(block + sheet::kPrnDevOptions, &area, sizeof area);
      std::memcpy(block + sheet::kPrnDevOptionsRead, &area, sizeof area);
      FillHostRecord(ps->hPrinter, block + sheet::kPrnHostRecord);
      Put(block, sheet::kPrnDocBlock, ui.DocBlock());
      Put<INT32>(doc, sheet::kDocUiState + sheet::kUiExcelJobCtrl, TakeExcelJobCtrl(ps->hPrinter));
      doc[0] = kPsPlugin;
      doc[1] = kDocumentSheet;
      Put(doc, kBlockSheetHandle, info->hComPropSheet);
      Put(doc, kBlockSheetFunction, info->pfnComPropSheet);
      Put(doc, sheet::kDocOemUipsParam, ps);
      bool skipped = false;
      for (const PageRow& row : kPrinterPages)
        if (!AddPage(info, info->hComPropSheet, row, ui.dlgLib, ui.uiLib, block, &skipped)) return E_FAIL;
      return S_OK;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      if (auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam))
        header->pTitle = const_cast<LPWSTR>(u"OEM UI Page");
      return S_OK;
    case PROPSHEETUI_REASON_SET_RESULT:
      if (auto* sr = reinterpret_cast<PSETRESULT_INFO>(lParam)) info->Result = ULONG_PTR(sr->Result);
      return S_OK;
    case PROPSHEETUI_REASON_DESTROY:
      CloseSheetSession(ui, ui.DocBlock());
      ForgetDriverPass(ui.DocBlock());
      FreeLibraries(ui);
      return S_OK;
    default:
      return S_OK;
  }
}

// ---------------------------------------------------------------------------
// Call-backs of the plug-in's option items.

ZEMRA_EXPORT LONG WINAPI OEMDocUICallBack(PCPSUICBPARAM cb, POEMCUIPPARAM cuip) {
  if (!cb) return CPSUICB_ACTION_NONE;
  HideDialogButtons(cb->hDlg);
  if (cb->Reason == CPSUICB_REASON_APPLYNOW && cuip && cuip->pOEMDM && cuip->pOEMOptItems) {
    auto* s = static_cast<OEMDEV*>(cuip->pOEMDM);
    // Posters and booklets the host cannot print now go back to the defaults.
    if (const auto* block = static_cast<const BYTE*>(cuip->pOEMUserData)) {
      ResetUnsupportedPoster(block);
      ResetUnsupportedBooklet(block);
    }
    // "Enable" (selection 1) keeps the PostScript pass-through, "Disable"
    // switches it off.
    s->bPassthruOff = cuip->pOEMOptItems[0].Sel == 1 ? 0 : 1;
    s->dwChecksum = ComputeSettingsChecksum(s);
    KeepResult(ApplyRecord(cb));
  }
  return cb->Reason == CPSUICB_REASON_SETACTIVE ? 1 : CPSUICB_ACTION_NONE;
}

namespace {

// Writes the record's "Host" and "ChargeNumber" back, each only when the
// sheet changed it: the record's fields are shorter than what the printer
// data can hold, and an unchanged field written back would cut the stored
// text.
void WriteHostRecord(HANDLE printer, const BYTE* record) {
  BYTE stored[kHostRecordHostBytes];
  HostField(printer, stored);
  if (std::memcmp(stored, record + kHostRecordHost, kHostRecordHostBytes) != 0) {
    WCHAR host[kHostRecordHostBytes / 2 + 1] = {};
    std::memcpy(host, record + kHostRecordHost, kHostRecordHostBytes);
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"Host"), REG_SZ, reinterpret_cast<BYTE*>(host),
                    DWORD((std::char_traits<char16_t>::length(host) + 1) * 2));
  }
  BYTE charge[kHostRecordChargeBytes];
  ChargeField(printer, charge);
  if (std::memcmp(charge, record + kHostRecordCharge, kHostRecordChargeBytes) != 0) {
    char ansi[kHostRecordChargeBytes + 1] = {};
    std::memcpy(ansi, record + kHostRecordCharge, kHostRecordChargeBytes);
    WCHAR wide[kHostRecordChargeBytes + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, kHostRecordChargeBytes + 1);
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"ChargeNumber"), REG_SZ, reinterpret_cast<BYTE*>(wide),
                    DWORD((std::char_traits<char16_t>::length(wide) + 1) * 2));
  }
}

}  // namespace

ZEMRA_EXPORT LONG WINAPI OEMPrinterUICallBack(PCPSUICBPARAM cb, POEMCUIPPARAM cuip) {
  if (!cb) return CPSUICB_ACTION_NONE;
  switch (cb->Reason) {
    case CPSUICB_REASON_OPTITEM_SETFOCUS:
      return GetOsVersionClass() == 0 ? 1 : CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_SETACTIVE:
      return 1;
    case CPSUICB_REASON_SEL_CHANGED:
    case CPSUICB_REASON_PUSHBUTTON:
      return cb->pCurItem && cb->pCurItem->DMPubID == 102 ? CPSUICB_ACTION_REINIT_ITEMS : CPSUICB_ACTION_NONE;
    case CPSUICB_REASON_APPLYNOW: {
      if (!cuip || !cuip->hPrinter) return CPSUICB_ACTION_NONE;
      const SheetApplyRecord* r = ApplyRecord(cb);
      // The sheet's device options, else those stored for the printer.
      DevOptionArea area{};
      if (r && r->pDevOptions) std::memcpy(&area, r->pDevOptions, sizeof area);
      else ReadDevOptionData(&area, cuip->hPrinter);
      DWORD storage = g_pModelTable && IsStorageOptionAvailable(g_pModelTable, g_pDeviceOptionTable, &area) ? 1 : 0;
      SetPrinterDataW(cuip->hPrinter, const_cast<LPWSTR>(u"LDCol"), REG_DWORD, reinterpret_cast<BYTE*>(&storage),
                      sizeof storage);
      KeepResult(r);
      if (r && r->pHostRecord) WriteHostRecord(cuip->hPrinter, r->pHostRecord);
      if (r && r->pDevOptions)
        SetPrinterDataW(cuip->hPrinter, const_cast<LPWSTR>(u"DevOption"), REG_BINARY, reinterpret_cast<BYTE*>(&area),
                        sizeof area);
      // The printer's entry in the directory follows (the platform has no
      // directory service and answers that it does not know the level).
      PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
      SetPrinterW(cuip->hPrinter, 7, reinterpret_cast<LPBYTE>(&publish), 0);
      return CPSUICB_ACTION_NONE;
    }
    default:
      return CPSUICB_ACTION_NONE;
  }
}
