#include "settings/host_options.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

// Items walked at most in the host's array.
constexpr DWORD kMaxHostItems = 4096;

template <typename T>
T* PtrAt(const BYTE* block, size_t at) {
  T* p = nullptr;
  std::memcpy(&p, block + at, sizeof(p));
  return p;
}

// The host's parameter blocks as B holds them.
struct HostBlocks {
  OEMCUIPPARAM* cuip = nullptr;
  IPrintOemDriverUI* ui = nullptr;
  OEMUIPSPARAM* uips = nullptr;
  explicit HostBlocks(const BYTE* b) {
    if (!b) return;
    cuip = PtrAt<OEMCUIPPARAM>(b, sheet::kDocOemCuipParam);
    ui = PtrAt<IPrintOemDriverUI>(b, sheet::kDocDriverUi);
    uips = PtrAt<OEMUIPSPARAM>(b, sheet::kDocOemUipsParam);
  }
  DWORD Count() const {
    if (!cuip || !cuip->pDrvOptItems) return 0;
    return cuip->cDrvOptItems < kMaxHostItems ? cuip->cDrvOptItems : kMaxHostItems;
  }
  OPTITEM* Item(DWORD i) const { return cuip->pDrvOptItems + i; }
  template <typename Pred>
  OPTITEM* Find(Pred pred) const {
    for (DWORD i = 0; i < Count(); ++i)
      if (pred(*Item(i))) return Item(i);
    return nullptr;
  }
};

bool NamedByNumber(const OPTITEM& item, WORD number) {
  return IsHostTextNumber(item.pName) && LOWORD(reinterpret_cast<ULONG_PTR>(item.pName)) == number;
}

// Updating one host item: shown and marked changed while the host takes its
// value, then hidden again (the host only takes the value into its own
// settings handling).
template <typename Change>
void UpdateItem(const HostBlocks& h, OPTITEM* item, DWORD mode, Change change) {
  if (!item) return;
  item->Flags &= ~OPTIF_HIDE;
  item->Flags |= OPTIF_CHANGED;
  change(*item);
  if (h.ui) h.ui->DrvUpdateUISetting(h.uips ? h.uips->poemuiobj : nullptr, item, 0, mode);
  item->Flags |= OPTIF_HIDE;
}

void SelectItem(const HostBlocks& h, OPTITEM* item, LONG selection, DWORD mode) {
  UpdateItem(h, item, mode, [&](OPTITEM& i) { i.Sel = selection; });
}

// The document block of a PostScript sheet, or null for a fax or unknown one.
const BYTE* PsDocBlock(const void* page) { return GetSheetDocBlock(page); }

// Installable options: the texts of the image library that the host's item
// names start with, in the order they are tried, and their device options.
struct InstallableRow {
  UINT text;
  const char* option;
};
constexpr InstallableRow kInstallable[] = {
    {9002, "OpMemory"},  {9950, "OpInTray1"}, {9951, "OpInTray2"},    {9952, "OpInTray3"}, {9953, "OpInTray4"},
    {9955, "OpInTray5"}, {9004, "OpDuplex"},  {9005, "OpManualFeed"}, {9006, "OpHDD"},     {9062, "OpMemoryCard1"},
};
constexpr int kInstallableRows = sizeof(kInstallable) / sizeof(kInstallable[0]);

// PostScript memory (kilobytes) for the selected memory option.
LONG PsMemoryFor(INT32 index) {
  if (index == 0) return 11534;
  if (index >= 1 && index <= 8) return 12582;
  return 0;
}

int DeviceOptionIndex(LPCSTR key) {
  if (!g_pDeviceOptionTable) return -1;
  for (int i = 0; i < kMaxDeviceOptions && g_pDeviceOptionTable[i].szKey[0]; ++i) {
    CHAR k[33] = {};
    std::memcpy(k, g_pDeviceOptionTable[i].szKey, 32);
    if (ModelNameEquals(k, key)) return i;
  }
  return -1;
}

bool StartsWith(LPCWSTR name, const WCHAR* prefix) {
  const size_t n = size_t(lstrlenW(prefix));
  for (size_t i = 0; i < n; ++i)
    if (name[i] != prefix[i]) return false;
  return true;
}

}  // namespace

void SetDrvOptItemSel(const void* page, BYTE dmPubId, LONG selection) {
  const HostBlocks h(PsDocBlock(page));
  SelectItem(h, h.Find([&](const OPTITEM& i) { return i.DMPubID == dmPubId; }), selection, OEMCUIP_DOCPROP);
}

void SetDrvOptItemSelByValue(const void* page, BYTE dmPubId, LPCWSTR value) {
  const HostBlocks h(PsDocBlock(page));
  OPTITEM* item = h.Find([&](const OPTITEM& i) { return i.DMPubID == dmPubId; });
  if (!item) return;
  LONG match = 0;
  const OPTTYPE* type = item->pOptType;
  const bool valueIsNumber = IsHostTextNumber(value);
  for (WORD j = 0; type && type->pOptParam && j < type->Count; ++j) {
    const LPWSTR data = type->pOptParam[j].pData;
    const bool dataIsNumber = IsHostTextNumber(data);
    // A text matches only a text (with case), a number only a number.
    const bool same = dataIsNumber ? valueIsNumber && LOWORD(reinterpret_cast<ULONG_PTR>(data)) ==
                                                          LOWORD(reinterpret_cast<ULONG_PTR>(value))
                                   : !valueIsNumber && data && value && lstrcmpW(data, value) == 0;
    if (same) {
      match = j;
      break;
    }
  }
  SelectItem(h, item, match, OEMCUIP_DOCPROP);
}

void SetDrvOptItemSelByUserData(const void* page, void*, LONG selection) {
  const HostBlocks h(PsDocBlock(page));
  SelectItem(h, h.Find([](const OPTITEM& i) { return NamedByNumber(i, kHostItemNup); }), selection, OEMCUIP_DOCPROP);
}

void SelectLastFormNameItem(const void* page) {
  const HostBlocks h(PsDocBlock(page));
  OPTITEM* item = h.Find([](const OPTITEM& i) { return i.DMPubID == DMPUB_FORMNAME; });
  if (item && item->pOptType && item->pOptType->Count > 0) SelectItem(h, item, item->pOptType->Count - 1, OEMCUIP_DOCPROP);
}

void SetCollateCheckItem(const void* page, void*, BOOL checked) {
  const HostBlocks h(PsDocBlock(page));
  OPTITEM* item = h.Find([](const OPTITEM& i) { return i.DMPubID == DMPUB_COPIES_COLLATE; });
  UpdateItem(h, item, OEMCUIP_DOCPROP, [&](OPTITEM& i) {
    if (checked) i.Flags |= OPTIF_ECB_CHECKED;
    else i.Flags &= ~OPTIF_ECB_CHECKED;
  });
}

void UpdateHostDevOptionItems(const void* page, const DevOptionArea* area) {
  const HostBlocks h(PsDocBlock(page));
  if (!area || h.Count() == 0) return;
  int option[kInstallableRows];
  WCHAR text[kInstallableRows][32];
  for (int r = 0; r < kInstallableRows; ++r) {
    option[r] = DeviceOptionIndex(kInstallable[r].option);
    std::memset(text[r], 0, sizeof(text[r]));
    if (g_hImgResInst) LoadStringW(g_hImgResInst, kInstallable[r].text, text[r], 32);
  }
  for (DWORD i = 0; i < h.Count(); ++i) {
    OPTITEM* item = h.Item(i);
    if (item->Level != 2 || IsHostTextNumber(item->pName) || !item->pName[0]) continue;
    int row = -1;
    for (int r = 0; r < kInstallableRows && row < 0; ++r)
      if (text[r][0] && StartsWith(item->pName, text[r])) row = r;
    if (row < 0 || option[row] < 0 || option[row] >= kMaxDeviceOptions) continue;
    const INT32 selected = area->DevOptionSel[option[row]];
    if (row == 0) {
      SelectItem(h, item, selected, OEMCUIP_PRNPROP);
      for (DWORD k = 0; k < h.Count(); ++k)
        if (NamedByNumber(*h.Item(k), kHostItemPsMemory)) SelectItem(h, h.Item(k), PsMemoryFor(selected), OEMCUIP_PRNPROP);
      continue;
    }
    // On when the key of the selected value starts with "Ena".
    LONG on = 0;
    const FeatureOption* values = g_pDeviceOptionTable[option[row]].pValues;
    for (int j = 0; values && j <= selected && j < 4096 && values[j].szKey[0]; ++j)
      if (j == selected) on = strncasecmp(values[j].szKey, "Ena", 3) == 0 ? 1 : 0;
    SelectItem(h, item, on, OEMCUIP_PRNPROP);
  }
}

void WriteFreeMemPrinterData(const void* page) {
  const HostBlocks h(PsDocBlock(page));
  const HANDLE printer = GetSheetPrinterHandle(page);
  for (DWORD i = 0; i < h.Count(); ++i) {
    if (!NamedByNumber(*h.Item(i), kHostItemPsMemory)) continue;
    DWORD value = DWORD(h.Item(i)->Sel);
    SetPrinterDataW(printer, u"FreeMem", REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof(value));
  }
}

void ApplySheetChanges(const void* page, void*) {
  const BYTE* b = PsDocBlock(page);
  const HostBlocks h(b);
  if (!b) return;
  SheetApplyRecord record{};
  record.hComPropSheet = PtrAt<void>(b, 8);
  record.pOemUipsParam = h.uips;
  record.pfnComPropSheet = PtrAt<void>(b, 24);
  if (GetSheetKind(page) == SheetKind::PsPrinter) {
    BYTE* prn = GetSheetBlock(page);
    record.pDevOptions = reinterpret_cast<DevOptionArea*>(prn + sheet::kPrnDevOptions);
    record.pHostRecord = prn + sheet::kPrnHostRecord;
  }
  CPSUICBPARAM cb{};
  cb.cbSize = sizeof(cb);
  cb.Reason = CPSUICB_REASON_APPLYNOW;
  cb.UserData = reinterpret_cast<ULONG_PTR>(&record);
  if (h.cuip && h.cuip->OEMCUIPCallback) h.cuip->OEMCUIPCallback(&cb, h.cuip);
}

BOOL IsPrinterRawOnly(HANDLE printer) {
  if (!printer || printer == INVALID_HANDLE_VALUE) return FALSE;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return FALSE;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return FALSE;
  PRINTER_INFO_2W info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  return (info.Attributes & PRINTER_ATTRIBUTE_RAW_ONLY) ? TRUE : FALSE;
}

BOOL IsHostLayoutAllowed(const BYTE* docBlock) {
  const HostBlocks h(docBlock);
  const OPTITEM* item = h.Find([](const OPTITEM& i) { return NamedByNumber(i, kHostItemLayoutSwitch); });
  return item && item->Sel == 1 ? FALSE : TRUE;
}

namespace {

// The two host facts of the poster and booklet checks.
struct LayoutFacts {
  bool raw, allowed;
};
LayoutFacts ReadLayoutFacts(const BYTE* docBlock, const HostBlocks& h) {
  LayoutFacts f{};
  f.raw = IsPrinterRawOnly(h.uips ? h.uips->hPrinter : nullptr);
  // Windows NT 4 does not have the host's layout switch.
  f.allowed = GetOsVersionClass() >= 1 ? IsHostLayoutAllowed(docBlock) : true;
  return f;
}

}  // namespace

BOOL ResetUnsupportedPoster(const BYTE* docBlock) {
  const HostBlocks h(docBlock);
  OEMDEV* s = h.uips ? static_cast<OEMDEV*>(h.uips->pOEMDM) : nullptr;
  if (!s) return FALSE;
  const LayoutFacts f = ReadLayoutFacts(docBlock, h);
  const bool poster = s->nNup >= 7 && s->nNup <= 9;
  const bool posterOff = !g_pModelTable || !g_pModelTable->bPoster;
  if (!poster || !(posterOff || !f.allowed || f.raw)) return FALSE;
  s->nNup = g_DefaultDocSettings.nNup;
  return TRUE;
}

BOOL ResetUnsupportedBooklet(const BYTE* docBlock) {
  const HostBlocks h(docBlock);
  OEMDEV* s = h.uips ? static_cast<OEMDEV*>(h.uips->pOEMDM) : nullptr;
  if (!s || !g_pModelTable || !g_pModelTable->bBookletByDriver) return FALSE;
  const LayoutFacts f = ReadLayoutFacts(docBlock, h);
  if (!(s->nDuplex == 3 || s->nDuplex == 4) || (f.allowed && !f.raw)) return FALSE;
  s->nDuplex = g_DefaultDocSettings.nDuplex;
  DEVMODEW* pub = h.cuip ? h.cuip->pPublicDM : nullptr;
  if (g_DefaultDocSettings.nDuplex == 1 && pub) pub->dmDuplex = DMDUP_SIMPLEX;
  return TRUE;
}
