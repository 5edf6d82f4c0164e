#include "settings/sheet_context.h"

#include <cstring>

#include "byte_fields.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/locale_paper.h"
#include "model/option_texts.h"
#include "printer_address.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/user_key.h"

using namespace sheet;

namespace {

// The fallback context: a page whose lParam names a zero block, which reads
// as a fax UI core block without a DEVMODE.
PROPSHEETPAGEW g_FallbackPage;
alignas(8) BYTE g_FallbackBlock[kFallbackBlockBytes];

template <typename T>
T* Ptr(const BYTE* p, size_t at) {
  return LoadField<T*>(p, at);
}

DEVMODEW* FaxDevmode(const BYTE* block) { return Ptr<DEVMODEW>(block, kFaxDevmode); }

// The place of a field in each layout: fax, document block, printer block;
// fromDoc: the printer sheet answers from its document block.
struct Place {
  size_t fax, doc, prn;
  bool fromDoc;
};

BYTE* At(const void* page, const Place& p) {
  BYTE* b = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::Fax: return b + p.fax;
    case SheetKind::PsDocument: return b + p.doc;
    case SheetKind::PsPrinter: {
      if (!p.fromDoc) return b + p.prn;
      BYTE* d = Ptr<BYTE>(b, kPrnDocBlock);
      return d ? d + p.doc : nullptr;
    }
    default: return nullptr;
  }
}

constexpr Place kPreview{kFaxPreview, kDocPreview, kPrnPreview, false};
constexpr Place kSnapshot{kFaxSnapshot, kDocSnapshot, kPrnSnapshot, false};
constexpr Place kUiState{kFaxUiState, kDocUiState, kPrnUiState, false};
constexpr Place kHostMode{kFaxHostMode, kDocHostMode, kPrnHostMode, false};
constexpr Place kSaved{kFaxSaved, kDocSaved, 0, true};
constexpr Place kTrayMedia{kFaxTrayMedia, kDocTrayMedia, 0, true};
constexpr Place kDefaults{kFaxDefaults, kDocDefaults, 0, true};

}  // namespace

OEMDEV* GetSheetDocSettings(const void* page) {
  BYTE* b = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::Fax: {
      DEVMODEW* dm = FaxDevmode(b);
      return dm ? reinterpret_cast<OEMDEV*>(reinterpret_cast<BYTE*>(dm) + kFaxDevmodeSettings) : nullptr;
    }
    case SheetKind::PsDocument: {
      const OEMUIPSPARAM* p = Ptr<const OEMUIPSPARAM>(b, kDocOemUipsParam);
      return p ? static_cast<OEMDEV*>(p->pOEMDM) : nullptr;
    }
    case SheetKind::PsPrinter: return reinterpret_cast<OEMDEV*>(b + kPrnSettings);
    default: return nullptr;
  }
}

HANDLE GetSheetPrinterHandle(const void* page) {
  const BYTE* b = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::Fax: return LoadField<HANDLE>(b, kFaxPrinter);
    case SheetKind::PsPrinter: return LoadField<HANDLE>(b, kPrnPrinter);
    case SheetKind::PsDocument: {
      const OEMUIPSPARAM* p = Ptr<const OEMUIPSPARAM>(b, kDocOemUipsParam);
      if (p) return p->hPrinter;
      break;
    }
    default: break;
  }
  return INVALID_HANDLE_VALUE;
}

DEVMODEW* GetSheetPublicDevmode(const void* page) {
  if (GetSheetKind(page) == SheetKind::Fax) return FaxDevmode(GetSheetBlock(page));
  const BYTE* b = GetSheetDocBlock(page);
  const OEMCUIPPARAM* p = b ? Ptr<const OEMCUIPPARAM>(b, kDocOemCuipParam) : nullptr;
  return p ? p->pPublicDM : nullptr;
}

INT32 GetSheetHostMode(const void* page) {
  const BYTE* p = At(page, kHostMode);
  return p ? LoadField<INT32>(p, 0) : 0;
}

BYTE* GetSheetUiState(const void* page) { return At(page, kUiState); }

OEMDEV* GetSheetSavedDocSettings(const void* page) { return reinterpret_cast<OEMDEV*>(At(page, kSaved)); }

DevOptionArea* GetSheetDevOptions(const void* page) {
  BYTE* b = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::Fax: {
      DEVMODEW* dm = FaxDevmode(b);
      return dm ? reinterpret_cast<DevOptionArea*>(reinterpret_cast<BYTE*>(dm) + kFaxDevmodeDevOptions) : nullptr;
    }
    case SheetKind::PsDocument: return reinterpret_cast<DevOptionArea*>(b + kDocDevOptions);
    case SheetKind::PsPrinter: return reinterpret_cast<DevOptionArea*>(b + kPrnDevOptions);
    default: return nullptr;
  }
}

BYTE* GetSheetTrayMediaState(const void* page) { return At(page, kTrayMedia); }

OEMDEV* GetSheetPreviewDocSettings(const void* page) { return reinterpret_cast<OEMDEV*>(At(page, kPreview)); }

BOOL IsSheetPreviewSnapshot(const void* page) {
  const BYTE* p = At(page, kSnapshot);
  return p ? LoadField<INT32>(p, 0) : 0;
}

void SetSheetPreviewSnapshot(const void* page, BOOL flag) {
  BYTE* p = At(page, kSnapshot);
  if (!p) return;
  const INT32 v = flag;
  std::memcpy(p, &v, sizeof(v));
  if (!flag) return;
  OEMDEV* snapshot = GetSheetPreviewDocSettings(page);
  const OEMDEV* settings = GetSheetDocSettings(page);
  if (snapshot && settings) std::memcpy(snapshot, settings, kOemDevSize);
}

BOOL ReadDefaultOemDev(HANDLE printer, OEMDEV* record) {
  if (!printer || printer == INVALID_HANDLE_VALUE) return FALSE;
  OEMDEV stored;
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, u"DefaultOEMDEV", &type, reinterpret_cast<BYTE*>(&stored), sizeof(stored), &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof(stored))
    return FALSE;
  // A value of the right length that does not open with the record's header
  // is not a settings record: it is treated as absent.
  if (!oemdev::HasHeader(&stored, kOemDevFrame)) return FALSE;
  if (record) std::memcpy(record, &stored, sizeof(stored));
  return TRUE;
}

OEMDEV* GetSheetDefaultDocSettings(const void* page) {
  ModelDataFile* f = OpenModelDataFile(LibraryFilePath(u"_D.WRB").c_str());
  auto* dest = reinterpret_cast<OEMDEV*>(At(page, kDefaults));
  if (dest) {
    const HANDLE printer = GetSheetPrinterHandle(page);
    if (!ReadDefaultOemDev(printer, dest)) {
      ApplyLocaleDefaultPaper(g_pModelTable, nullptr, f);
      std::memcpy(dest, &g_DefaultDocSettings, kOemDevSize);
      ApplyMonochromeRules(dest, printer == INVALID_HANDLE_VALUE ? nullptr : printer, nullptr);
    }
  }
  if (f) CloseModelDataFile(f);
  return dest;
}

BOOL IsSheetPerDocument(const void* page) {
  switch (GetSheetKind(page)) {
    case SheetKind::Fax: {
      const INT32 mode = LoadField<INT32>(GetSheetBlock(page), kFaxSheetMode);
      return mode == 0 || mode == 1;
    }
    case SheetKind::PsDocument:
    case SheetKind::PsPrinter: {
      const DWORD flags = GetSheetHostFlags(page);
      return (flags & DM_ADVANCED) || !(flags & DM_USER_DEFAULT);
    }
    default: return FALSE;
  }
}

void* GetDlgUserData(HWND window) {
  if (void* page = reinterpret_cast<void*>(GetWindowLongPtrW(window, DWLP_USER))) return page;
  std::memset(&g_FallbackPage, 0, sizeof(g_FallbackPage));
  g_FallbackPage.dwSize = kFallbackPageBytes;
  g_FallbackPage.lParam = reinterpret_cast<LPARAM>(g_FallbackBlock);
  return &g_FallbackPage;
}

void UpdateSheetPrinterAddress(void*, const void* page) {
  BYTE* ui = GetSheetUiState(page);
  const DevOptionArea* options = GetSheetDevOptions(page);
  if (!ui || !options) return;
  CHAR* field = reinterpret_cast<CHAR*>(ui + kUiPrinterAddress);
  if (options->CustomAcquisition == 2) {
    WCHAR manual[64 + 1] = {};
    std::memcpy(manual, options->IPAddress, sizeof(options->IPAddress));
    CHAR text[kUiPrinterAddressBytes * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, manual, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::memset(field, 0, kUiPrinterAddressBytes);
    std::memcpy(field, text, strnlen(text, kUiPrinterAddressBytes - 1));
  } else if (options->CustomAcquisition == 0) {
    WCHAR name[260] = {};
    CHAR text[kUiPrinterAddressBytes] = {};
    DWORD length = 0;
    const bool found = ReadPrinterName(GetSheetPrinterHandle(page), name, 260) &&
                       GetPrinterHostAddress(name, text, sizeof(text), &length) && length <= sizeof(text);
    std::memset(field, 0, kUiPrinterAddressBytes);
    if (found) std::memcpy(field, text, strnlen(text, kUiPrinterAddressBytes - 1));
  }
}

BOOL IsPerPageListUsed(const void* page) {
  const OEMDEV* s = GetSheetDocSettings(page);
  const BYTE* ui = GetSheetUiState(page);
  if (!s || !ui || !s->CoverMFP.bUsePerPageSet) return FALSE;
  const INT32 list = s->CoverMFP.nPerPageList - 1;
  if (list < 0 || list >= kInterSheetLists) return FALSE;
  const auto* block = LoadField<const InterSheetListBlock*>(ui, kUiInterSheetLists + 8 * size_t(list));
  if (!block || !block->pRows) return FALSE;
  for (DWORD r = 0; r < block->nRows; ++r)
    if (LoadField<INT32>(block->pRows + r * kInterSheetRowBytes, 82)) return TRUE;
  return FALSE;
}

const FeatureOption146* GetNupOptionList(const void* page, void*) {
  if (!page) return nullptr;
  const SheetKind kind = GetSheetKind(page);
  const bool postScript = kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter;
  return postScript && GetOsVersionClass() == 0 ? g_NupList2 : g_NupList;
}
