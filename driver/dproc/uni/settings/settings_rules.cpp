#include "settings/settings_rules.h"

#include <cstring>
#include <memory>

#include "settings/host_options.h"
#include "settings/user_key.h"

#include "model/option_lists.h"
#include "settings/sheet_context.h"

#include <string_view>

#include "plat/kernel.h"

namespace {

template <typename T, typename V>
int Set(T& field, V v) {
  if (field == T(v)) return 0;
  field = T(v);
  return 1;
}

bool BindsBySheet() { return g_pModelTable && g_pModelTable->b4Bind; }

// N-up class of the merge rules: 1 rotating (nNup 1, 3), 0 none or
// non-rotating (off, or 2, 4, 5), -1 neither (0, posters, 6, above 9 while on).
int NupClass(const OEMDEV* s) {
  if (!s->bNup) return 0;
  switch (s->nNup) {
    case 1: case 3: return 1;
    case 2: case 4: case 5: return 0;
    default: return -1;
  }
}

}  // namespace

int GetNupLayoutClass(const OEMDEV* s) {
  const int n = EffectiveNup(s);
  if (n == 1) return s->nOrientation == 1 ? 0 : 1;
  if (n >= 2 && n <= 5) return 2;
  return -1;
}

int NormalizeBinding(OEMDEV* s) {
  if (!BindsBySheet()) {
    if (s->nBinding < 14 || s->nBinding > 17) return Set(s->nBinding, kAutoBinding);
    return 0;
  }
  const int landscape = IsSheetLandscape(s);
  if (landscape < 0) return 0;
  const BYTE b = s->nBinding;
  if (landscape) {
    static const BYTE kToLandscape[8] = {2, 3, 2, 3, 4, 5, 4, 5};
    return Set(s->nBinding, b > 7 ? 2 : kToLandscape[b]);
  }
  static const BYTE kToPortrait[8] = {0, 1, 0, 1, 6, 7, 6, 7};
  return Set(s->nBinding, b > 7 ? 0 : kToPortrait[b]);
}

int NormalizePageLayout(OEMDEV* s) {
  const BYTE v = s->nPageLayout;
  switch (GetNupLayoutClass(s)) {
    case 0: return v == 2 ? Set(s->nPageLayout, 0) : v == 3 ? Set(s->nPageLayout, 1) : v > 3 ? Set(s->nPageLayout, 0) : 0;
    case 1: return v == 0 ? Set(s->nPageLayout, 2) : v == 1 ? Set(s->nPageLayout, 3) : v > 3 ? Set(s->nPageLayout, 2) : 0;
    case 2: return v >= 4 && v <= 7 ? 0 : Set(s->nPageLayout, 4);
    default: return 0;
  }
}

int NormalizeBookletOrder(OEMDEV* s) {
  const BYTE v = s->nBookletOrder;
  if (s->nOrientation == 1) {
    if (v == 3) return Set(s->nBookletOrder, 1);
    if (v == 4) return Set(s->nBookletOrder, 2);
    return v < 1 || v > 4 ? Set(s->nBookletOrder, 1) : 0;
  }
  if (v == 1) return Set(s->nBookletOrder, 3);
  if (v == 2) return Set(s->nBookletOrder, 4);
  return v < 1 || v > 4 ? Set(s->nBookletOrder, 3) : 0;
}

int NormalizeLayoutMode(OEMDEV* s) {
  const BYTE v = s->nLayoutMode;
  if (GetSheetOrientation(g_pModelTable, s->nOrientation, s) == 1) {
    if (v == 2) return Set(s->nLayoutMode, 4);
    if (v == 3) return Set(s->nLayoutMode, 5);
    return 0;
  }
  if (v == 4) return Set(s->nLayoutMode, 2);
  if (v == 5) return Set(s->nLayoutMode, 3);
  return 0;
}

static int MergeBinding(OEMDEV* s, int orientation) {
  const int cls = NupClass(s);
  if (cls < 0) return 0;
  const BYTE b = s->nBinding;
  if (cls == 0) {
    if (orientation == 1) return b == kTopBinding ? Set(s->nBinding, kLeftBinding) : 0;
    return b == kLeftBinding || b == kRightBinding ? Set(s->nBinding, kTopBinding) : 0;
  }
  if (orientation == 1) return b == kLeftBinding || b == kRightBinding ? Set(s->nBinding, kTopBinding) : 0;
  return b == kTopBinding ? Set(s->nBinding, kLeftBinding) : 0;
}

int MergeBindingFromPublicOrientation(OEMDEV* s, const DEVMODEW* dm) { return MergeBinding(s, dm->dmOrientation); }
int MergeBindingFromOrientation(OEMDEV* s) { return MergeBinding(s, s->nOrientation); }

int MergeDuplexFromPublicDuplex(OEMDEV* s, const DEVMODEW* dm) {
  int changed = Set(s->nDuplex, 2);
  if (s->nBinding != kAutoBinding) return changed;
  const int cls = NupClass(s);
  if (cls < 0) return changed;
  const INT16 paper = GetEffectiveOutPaperSize(g_pModelTable, s->nPaperSize, s->nOutPaperSize);
  const BYTE sheet = GetSheetOrientation(g_pModelTable, s->nOrientation, s);
  const BYTE d = GetDefaultBindingEdge(g_pModelTable, paper, sheet, s);
  // Rule X for long-edge duplex without layout and without rotation; each
  // of layout and rotation turns it over, and short-edge duplex again.
  bool ruleX = (dm->dmDuplex == 3);
  if (s->bLayout) ruleX = !ruleX;
  if (cls == 1) ruleX = !ruleX;
  const bool portrait = dm->dmOrientation == 1;
  const bool landscape = dm->dmOrientation == 2;
  if (ruleX) {
    if (portrait && d == kLeftBinding) changed |= Set(s->nBinding, kTopBinding);
    else if (landscape && d == kTopBinding) changed |= Set(s->nBinding, kLeftBinding);
  } else {
    if (portrait && d == kTopBinding) changed |= Set(s->nBinding, kLeftBinding);
    else if (landscape && d == kLeftBinding) changed |= Set(s->nBinding, kTopBinding);
  }
  return changed;
}

int ResetBindingForLayout(OEMDEV* s, int duplex) {
  // Here N-up on with no count (0) and the posters (7 to 9) lay one page on
  // the sheet, as N-up off does; only 6 and counts above 9 are unknown.
  bool rotating = false;
  if (s->bNup) {
    switch (s->nNup) {
      case 1: case 3: rotating = true; break;
      case 0: case 2: case 4: case 5: case 7: case 8: case 9: break;
      default: return 0;
    }
  }
  bool portrait = s->nOrientation == 1;
  if (rotating) portrait = !portrait;
  const BYTE b = s->nBinding;
  if (duplex == 2) {
    if (portrait) return b == 0 || b == 1 ? 0 : Set(s->nBinding, 0);
    return b == 2 || b == 3 ? 0 : Set(s->nBinding, 2);
  }
  if (duplex == 3) {
    if (portrait) return b == 6 || b == 7 ? 0 : Set(s->nBinding, 6);
    return b == 4 || b == 5 ? 0 : Set(s->nBinding, 4);
  }
  return 0;
}

int UpdatePublicDuplex(DEVMODEW* dm, const OEMDEV* s) {
  const SHORT before = dm->dmDuplex;
  if (s->nDuplex == 1) dm->dmDuplex = 1;
  else if (s->nDuplex == 3 || s->nDuplex == 4 || s->bMusenToji) dm->dmDuplex = 2;
  else if (s->nDuplex == 2) dm->dmDuplex = IsDuplexNoTumble(g_pModelTable, s->nOrientation, s) ? 2 : 3;
  return dm->dmDuplex != before;
}

int UpdatePublicDuplexEx(DEVMODEW* dm, const OEMDEV* s, BOOL excel, const OEMDEV* defaults) {
  const SHORT before = dm->dmDuplex;
  if (excel && defaults) {
    const OEMDEV* d = defaults;
    if (d->nDuplex == 2 && IsDuplexNoTumble(g_pModelTable, d->nOrientation, d)) dm->dmDuplex = 2;
    else if (d->nDuplex == 3 || d->nDuplex == 4 || d->bMusenToji) dm->dmDuplex = 2;
    else if (d->nDuplex == 2) dm->dmDuplex = 3;
    else dm->dmDuplex = 1;
  } else if (BindsBySheet()) {
    if (s->nDuplex == 2 && IsDuplexNoTumble(g_pModelTable, s->nOrientation, s)) dm->dmDuplex = 2;
    else if (s->nDuplex == 3 || s->nDuplex == 4) dm->dmDuplex = 2;
    else if (s->nDuplex == 2) dm->dmDuplex = 3;
    else dm->dmDuplex = 1;
  } else {
    return UpdatePublicDuplex(dm, s);
  }
  return dm->dmDuplex != before;
}

BOOL IsMonoDriver(HANDLE printer, LPCWSTR name) {
  HANDLE h = printer;
  if (!h && (!name || !OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr) || !h)) return FALSE;
  BOOL mono = FALSE;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    auto* buf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed));
    if (buf && GetPrinterW(h, 2, buf, needed, &needed)) {
      const WCHAR* driver = reinterpret_cast<PRINTER_INFO_2W*>(buf)->pDriverName;
      if (driver) {
        size_t n = 0;
        while (driver[n]) ++n;
        mono = n >= 4 && std::u16string_view(driver + n - 4, 4) == u"Mono";
      }
    }
    if (buf) HeapFree(GetProcessHeap(), 0, buf);
  }
  if (h != printer) ClosePrinter(h);
  return mono;
}

void ApplyMonochromeRules(OEMDEV* s, HANDLE printer, LPCWSTR name) {
  const bool noColourChoice = g_pModelTable && g_pModelTable->nSelectColorUI == 0;
  if (!noColourChoice && !IsMonoDriver(printer, name)) return;
  s->DevOvlInfo.DevOvlSurface.nDevOvlColor = 2;
  s->DevOvlInfo.DevOvlBack.nDevOvlColor = 2;
  s->nColorMode = 1;
  s->nCPE_CP_Color = 1;
  s->nCPE_SS_Color = 1;
  s->DateTimePageNo.nDT_Color = 1;
  s->DateTimePageNo.nPN_PrintNumColor = 1;
  s->nHFE_TextColor = 1;
}

namespace {

// The position data holds a group of four values per binding edge (left,
// right, top): a flag, then the replacement as the third value.
int NormalizeFinishingValue(const void* list, OEMDEV* s, BYTE* field) {
  const ModelTable* mt = g_pModelTable;
  const BYTE edge = GetBindingEdge(mt, s->nOrientation, s);
  if (edge < 15 || edge > 17) return 0;
  for (int i = 0; const auto* o = OptionAt<FinishingOption>(list, i); ++i) {
    if (o->nValue != *field) continue;
    const INT32* group = o->Position + 4 * (edge - 15);
    if (!group[0]) return 0;
    *field = BYTE(group[2]);
    return 1;
  }
  return 0;
}

}  // namespace

int NormalizeStapleMode(OEMDEV* s) {
  if (!s || !g_pModelTable) return 0;
  return NormalizeFinishingValue(g_pModelTable->pStapleList, s, &s->nStapleMode);
}

int NormalizeSheetStapleMode(const void* page) { return NormalizeStapleMode(GetSheetDocSettings(page)); }

int NormalizeSheetBinding(const void* page) {
  if (!g_pModelTable || !g_pModelTable->b4Bind) return 0;
  return NormalizeBinding(GetSheetDocSettings(page));
}

int CheckSheetPosterSupport(const void* page) {
  if (GetSheetKind(page) == SheetKind::Fax) return 0;
  const BYTE* block = GetSheetDocBlock(page);
  return block ? ResetUnsupportedPoster(block) : 0;
}

int CheckSheetBookletSupport(const void* page) {
  if (GetSheetKind(page) == SheetKind::Fax) return 0;
  const BYTE* block = GetSheetDocBlock(page);
  return block ? ResetUnsupportedBooklet(block) : 0;
}

int NormalizePunchNum(OEMDEV* s) {
  if (!s || !g_pModelTable) return 0;
  return NormalizeFinishingValue(g_pModelTable->pHolePunchList, s, &s->nPunchNum);
}

int NormalizeDocSettingsForSheet(const void* page, OEMDEV* s) {
  if (!s) return 0;
  // The sheet rules work on the sheet's settings: another buffer is put in
  // their place for the run and the sheet's own settings are put back after.
  OEMDEV* sheetSettings = GetSheetDocSettings(page);
  const bool other = sheetSettings && sheetSettings != s;
  std::unique_ptr<OEMDEV> saved;
  if (other) {
    saved = std::make_unique<OEMDEV>(*sheetSettings);
    std::memcpy(sheetSettings, s, sizeof(OEMDEV));
  }
  OEMDEV* w = sheetSettings ? sheetSettings : s;
  int changed = 0;
  const BYTE* docBlock = nullptr;
  switch (GetSheetKind(page)) {
    case SheetKind::PsDocument: docBlock = GetSheetBlock(page); break;
    case SheetKind::PsPrinter: std::memcpy(&docBlock, GetSheetBlock(page) + sheet::kPrnDocBlock, sizeof docBlock); break;
    default: break;
  }
  if (docBlock && sheetSettings) {
    changed |= ResetUnsupportedPoster(docBlock);
    changed |= ResetUnsupportedBooklet(docBlock);
  }
  if (BindsBySheet()) changed |= NormalizeBinding(w);
  changed |= NormalizePageLayout(w);
  changed |= NormalizeStapleMode(w);
  changed |= NormalizeBookletOrder(w);
  changed |= NormalizeLayoutMode(w);
  HANDLE printer = GetSheetPrinterHandle(page);
  if (printer == INVALID_HANDLE_VALUE) printer = nullptr;
  WCHAR name[260] = {};
  if (printer) ReadPrinterName(printer, name, 260);
  ApplyMonochromeRules(w, printer, name);
  if (other) {
    std::memcpy(s, sheetSettings, sizeof(OEMDEV));
    std::memcpy(sheetSettings, saved.get(), sizeof(OEMDEV));
  }
  return changed;
}
