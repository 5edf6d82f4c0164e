// The UI side's property sheets: DrvDocumentPropertySheets and
// DrvDevicePropertySheets with a sheet (the spooler runs them through the
// common property-sheet UI). The host adds a page of its own option items,
// which the plug-in extends and hides through CommonUIProp, and the
// plug-in's own sheet function (IPrintOemUI::DocumentPropertySheets), whose
// pages edit the working DEVMODE in place. When the sheet ends with OK the
// working DEVMODE goes to the caller's output buffer.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/drvui.h"
#include "plat/kernel.h"
#include "plugin_loader.h"
#include "ui_host.h"

namespace psdriver {
namespace {

// The host's own option items: the public fields a PostScript driver offers,
// by their public-field numbers, and two items named by string number.
struct HostItem {
  const char16_t* name;
  ULONG_PTR nameId;  // a string number instead of a text
  BYTE pubId;
};
constexpr HostItem kHostItems[] = {
    {u"Orientation", 0, DMPUB_ORIENTATION},  {u"Scaling", 0, DMPUB_SCALE},
    {u"Copies", 0, DMPUB_COPIES_COLLATE},    {u"Paper Source", 0, DMPUB_DEFSOURCE},
    {u"Print Quality", 0, DMPUB_PRINTQUALITY}, {u"Color", 0, DMPUB_COLOR},
    {u"Duplex", 0, DMPUB_DUPLEX},            {u"TrueType Font", 0, DMPUB_TTOPTION},
    {u"Paper Size", 0, DMPUB_FORMNAME},      {u"Image Color Management", 0, DMPUB_ICMMETHOD},
    {u"ICM Intent", 0, DMPUB_ICMINTENT},     {u"Media Type", 0, DMPUB_MEDIATYPE},
    {u"Halftoning", 0, DMPUB_DITHERTYPE},    {u"Output Bin", 0, DMPUB_OUTPUTBIN},
    {u"Print Quality Level", 0, DMPUB_QUALITY}, {u"Pages per Sheet", 0, DMPUB_NUP},
    {u"Page Order", 0, DMPUB_PAGEORDER},     {nullptr, 459, DMPUB_NONE},
    {nullptr, 464, DMPUB_NONE},              {u"PostScript Options", 0, DMPUB_NONE},
};

// What a sheet of the host keeps from INIT to DESTROY.
struct HostSheet {
  bool document = true;
  std::shared_ptr<UiPlugin> plugin;
  DOCUMENTPROPERTYHEADER* dph = nullptr;
  HANDLE printer = nullptr;
  std::u16string name, title;
  std::vector<BYTE> dm;
  HANDLE heap = nullptr;
  OEMUIPSPARAM ps{};
  OEMCUIPPARAM cuip{};
  std::vector<OPTITEM> items;  // the host's items, then the plug-in's
  OPTTYPE hostType{};
  OPTPARAM hostParams[2]{};
  COMPROPSHEETUI cps{};
  ~HostSheet() {
    if (heap) HeapDestroy(heap);
  }
};

// What the host's items page saw: the call-backs it passed to the plug-in
// and the items it showed, for the driver's callers to read.
std::mutex g_logMu;
std::string& Log() {
  static auto* s = new std::string();
  return *s;
}
void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logMu);
  Log() += line;
  Log() += '\n';
}

LONG CALLBACK HostItemsCallback(PCPSUICBPARAM cb) {
  auto* sheet = reinterpret_cast<HostSheet*>(cb->UserData);
  if (!sheet) return CPSUICB_ACTION_NONE;
  const long index = cb->pCurItem ? long(cb->pCurItem - sheet->items.data()) : -1;
  LONG answer = CPSUICB_ACTION_NONE;
  if (sheet->cuip.OEMCUIPCallback) {
    // The host's own data is not the plug-in's: the call-back gets the
    // page's parameter without it (the pages' apply passes a record of its
    // own there).
    CPSUICBPARAM forPlugin = *cb;
    forPlugin.UserData = 0;
    answer = sheet->cuip.OEMCUIPCallback(&forPlugin, &sheet->cuip);
    Record("callback " + std::to_string(cb->Reason) + " item " + std::to_string(index) + " answer " +
           std::to_string(answer));
  }
  return answer;
}

LONG CALLBACK PluginDocumentSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* ps = reinterpret_cast<POEMUIPSPARAM>(info->lParamInit);
  auto* sheet = ps ? reinterpret_cast<HostSheet*>(ps->poemuiobj) : nullptr;
  if (!sheet) return -1;
  const HRESULT hr = sheet->document ? sheet->plugin->ui->DocumentPropertySheets(info, lParam)
                                     : sheet->plugin->ui->DevicePropertySheets(info, lParam);
  return SUCCEEDED(hr) ? 1 : -1;
}

// Builds the items page and adds it and the plug-in's sheet function.
bool AddPages(HostSheet* sheet, PPROPSHEETUI_INFO info) {
  sheet->heap = HeapCreate(0, 0, 0);
  if (!sheet->heap) return false;
  auto* dm = reinterpret_cast<DEVMODEW*>(sheet->dm.data());
  sheet->ps.cbSize = sizeof sheet->ps;
  sheet->ps.poemuiobj = reinterpret_cast<POEMUIOBJ>(sheet);
  sheet->ps.hPrinter = sheet->printer;
  sheet->ps.pPrinterName = sheet->name.data();
  sheet->ps.hModule = sheet->plugin->module;
  sheet->ps.hOEMHeap = sheet->heap;
  sheet->ps.pPublicDM = dm;
  sheet->ps.pOEMDM = OemPart(dm);
  sheet->ps.dwFlags = sheet->dph ? (sheet->dph->fMode & DM_NOPERMISSION) : 0;
  // The host's items, then as many slots as the plug-in asks for.
  const size_t hostCount = sheet->document ? std::size(kHostItems) : 0;
  sheet->hostType.cbSize = sizeof(OPTTYPE);
  sheet->hostType.Type = TVOT_COMBOBOX;
  sheet->hostType.Count = 2;
  sheet->hostType.pOptParam = sheet->hostParams;
  sheet->hostParams[0] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"Off"), 0, 0, {0, 0}};
  sheet->hostParams[1] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"On"), 0, 0, {0, 0}};
  OEMCUIPPARAM& c = sheet->cuip;
  c.cbSize = sizeof c;
  c.poemuiobj = sheet->ps.poemuiobj;
  c.hPrinter = sheet->printer;
  c.pPrinterName = sheet->name.data();
  c.hModule = sheet->plugin->module;
  c.hOEMHeap = sheet->heap;
  c.pPublicDM = dm;
  c.pOEMDM = OemPart(dm);
  c.dwFlags = sheet->ps.dwFlags;
  const DWORD mode = sheet->document ? OEMCUIP_DOCPROP : OEMCUIP_PRNPROP;
  if (FAILED(sheet->plugin->ui->CommonUIProp(mode, &c))) c.cOEMOptItems = 0;
  const size_t oemCount = std::min<size_t>(c.cOEMOptItems, 64);
  sheet->items.assign(hostCount + oemCount, OPTITEM{});
  for (size_t i = 0; i < hostCount; ++i) {
    OPTITEM& it = sheet->items[i];
    it.cbSize = sizeof it;
    it.Level = 1;
    it.pName = kHostItems[i].name ? const_cast<LPWSTR>(kHostItems[i].name)
                                  : reinterpret_cast<LPWSTR>(kHostItems[i].nameId);
    it.pOptType = &sheet->hostType;
    it.DMPubID = kHostItems[i].pubId;
  }
  c.pDrvOptItems = hostCount ? sheet->items.data() : nullptr;
  c.cDrvOptItems = DWORD(hostCount);
  c.pOEMOptItems = oemCount ? sheet->items.data() + hostCount : nullptr;
  c.cOEMOptItems = DWORD(oemCount);
  if (oemCount && FAILED(sheet->plugin->ui->CommonUIProp(mode, &c))) {
    c.pOEMOptItems = nullptr;
    c.cOEMOptItems = 0;
    c.OEMCUIPCallback = nullptr;
  }
  for (size_t i = 0; i < sheet->items.size(); ++i)
    Record("item " + std::to_string(i) + " pub " + std::to_string(sheet->items[i].DMPubID) +
           ((sheet->items[i].Flags & OPTIF_HIDE) ? " hidden" : " shown"));
  sheet->cps.cbSize = sizeof sheet->cps;
  sheet->cps.pCallerName = const_cast<LPWSTR>(u"PostScript");
  sheet->cps.UserData = reinterpret_cast<ULONG_PTR>(sheet);
  sheet->cps.pfnCallBack = HostItemsCallback;
  sheet->cps.pOptItem = sheet->items.data();
  sheet->cps.cOptItem = WORD(sheet->items.size());
  sheet->cps.pOptItemName = const_cast<LPWSTR>(u"Advanced");
  if (!sheet->items.empty() &&
      !info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                             reinterpret_cast<LPARAM>(&sheet->cps), 0))
    return false;
  return info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                               reinterpret_cast<LPARAM>(PluginDocumentSheet),
                               reinterpret_cast<LPARAM>(&sheet->ps)) != 0;
}

LONG SheetFunction(PPROPSHEETUI_INFO info, LPARAM lParam, bool document) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      auto sheet = std::make_unique<HostSheet>();
      sheet->document = document;
      if (document) {
        sheet->dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
        if (!sheet->dph || !sheet->dph->hPrinter) return -1;
        sheet->printer = sheet->dph->hPrinter;
        sheet->name = sheet->dph->pszPrinterName ? std::u16string(sheet->dph->pszPrinterName)
                                                 : PrinterName(sheet->printer);
      } else {
        auto* hdr = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
        if (!hdr || !hdr->hPrinter) return -1;
        sheet->printer = hdr->hPrinter;
        sheet->name = hdr->pszPrinterName ? std::u16string(hdr->pszPrinterName) : PrinterName(sheet->printer);
      }
      sheet->plugin = UiPluginFor(sheet->printer);
      if (!sheet->plugin || !CurrentDevmode(*sheet->plugin, sheet->printer, sheet->name, &sheet->dm)) return -1;
      if (document && (sheet->dph->fMode & DM_IN_BUFFER) && sheet->dph->pdmIn) {
        const DEVMODEW* in = sheet->dph->pdmIn;
        if (!MergeDevmode(*sheet->plugin, sheet->printer, in, size_t(in->dmSize) + in->dmDriverExtra, &sheet->dm))
          return -1;
      }
      sheet->title = sheet->name + (document ? u" Document Properties" : u" Properties");
      {
        std::lock_guard<std::mutex> lock(g_logMu);
        Log().clear();
      }
      HostSheet* raw = sheet.get();
      info->UserData = reinterpret_cast<ULONG_PTR>(sheet.release());
      info->Result = CPSUI_CANCEL;
      if (!AddPages(raw, info)) return -1;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* sheet = reinterpret_cast<HostSheet*>(info->UserData);
      auto* hdr = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      if (!sheet || !hdr) return -1;
      hdr->pTitle = sheet->title.data();
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      if (auto* sr = reinterpret_cast<PSETRESULT_INFO>(lParam)) info->Result = ULONG_PTR(sr->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
      std::unique_ptr<HostSheet> sheet(reinterpret_cast<HostSheet*>(info->UserData));
      info->UserData = 0;
      if (!sheet) return 1;
      // The sheet saved its pages (OK after their apply round went through).
      const bool saved = lParam != 0;
      if (saved && document && (sheet->dph->fMode & DM_OUT_BUFFER) && sheet->dph->pdmOut &&
          sheet->dph->cbOut >= sheet->dm.size()) {
        std::memcpy(sheet->dph->pdmOut, sheet->dm.data(), sheet->dm.size());
      }
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace
}  // namespace psdriver

// The driver's sheet entry points with a sheet (the no-sheet work of
// DrvDocumentPropertySheets is in ui_host.cpp).
LONG DocumentPropertySheetsWithUi(PPROPSHEETUI_INFO info, LPARAM lParam) {
  return psdriver::SheetFunction(info, lParam, true);
}

ZEMRA_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  if (!pPSUIInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return psdriver::SheetFunction(pPSUIInfo, lParam, false);
}

// The last sheet's record, one line each: the items it showed ("item N pub P
// hidden|shown") and the plug-in call-backs it passed on ("callback REASON
// item N answer A"). For the host's own tests and diagnostics.
ZEMRA_EXPORT const char* PsHostUiSheetLog() {
  std::lock_guard<std::mutex> lock(psdriver::g_logMu);
  static thread_local std::string copy;
  copy = psdriver::Log();
  return copy.c_str();
}
