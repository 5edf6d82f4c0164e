// The shared services of the document pages: the modal dialog runner, the
// preview hold slots, the page notices and the sheet's paper lists.
#include "pages/page_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "constraints/cst_items.h"
#include "dialogs/paper_lists.h"
#include "files/preset_sheet.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/paper_list.h"
#include "mytab/mytab_host.h"
#include "plat/exports.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "settings/dialog_helpers.h"
#include "settings/output_paper.h"
#include "settings/paper_forms.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"

namespace {

// A plain template's style bit that asks for the caption's help button,
// dropped from Vista on (an extended template keeps it).
constexpr DWORD kDsContextHelp = 0x2000;

struct CopiedTemplate {
  std::vector<BYTE> bytes;
};

// Copies the template resource into a block twice its size (zero-filled);
// an empty block when the template is missing or cannot be loaded.
CopiedTemplate CopyTemplateResource(HMODULE library, INT32 templateId) {
  CopiedTemplate copy;
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  const DWORD size = found ? SizeofResource(library, found) : 0;
  if (!size) return copy;
  HGLOBAL loaded = LoadResource(library, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return copy;
  copy.bytes.assign(size_t{size} * 2, 0);
  std::memcpy(copy.bytes.data(), data, size);
  FreeResource(loaded);
  return copy;
}

bool IsExtendedTemplate(const BYTE* t) {
  WORD second = 0;
  std::memcpy(&second, t + 2, 2);
  return second == 0xFFFF;
}

// The My Tab context of the sheet, null when it has none.
BYTE* MyTabContextOf(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return nullptr;
  BYTE* mytab = nullptr;
  std::memcpy(&mytab, ui + sheet::kUiMyTabContext, sizeof mytab);
  return mytab;
}

// The end of a variable field of a template header (a 16-bit 0, 0xFFFF and
// an ordinal, or a terminated UTF-16 text) that starts at `at`; 0 when it
// runs past `size`.
size_t SkipHeaderField(const BYTE* t, size_t size, size_t at, bool ordinalAllowed) {
  auto word = [&](size_t o) {
    WORD w = 0;
    std::memcpy(&w, t + o, 2);
    return w;
  };
  if (at + 2 > size) return 0;
  if (ordinalAllowed && word(at) == 0xFFFF) return at + 4 <= size ? at + 4 : 0;
  for (size_t o = at; o + 2 <= size; o += 2)
    if (word(o) == 0) return o + 2;
  return 0;
}

size_t AlignDword(size_t at) { return (at + 3) & ~size_t{3}; }

// Puts the default GUI font into the copy of a template (resource bytes
// `src` of `size`, copy `dst` of `capacity` holding the same bytes): its point
// size (and for an extended template weight, italic and character set) and
// face, the items moved to the first 4-byte boundary after the new face. A
// template without DS_SETFONT, or one whose header does not read, stays as
// it is.
void PatchTemplateFont(const BYTE* src, size_t size, BYTE* dst, size_t capacity) {
  if (size < 18) return;
  WORD second = 0;
  std::memcpy(&second, src + 2, 2);
  const bool extended = second == 0xFFFF;
  DWORD style = 0;
  std::memcpy(&style, src + (extended ? 12 : 0), 4);
  if (!(style & DS_SETFONT)) return;
  size_t at = extended ? 26 : 18;
  at = SkipHeaderField(src, size, at, true);                   // menu
  at = at ? SkipHeaderField(src, size, at, true) : 0;          // class
  at = at ? SkipHeaderField(src, size, at, false) : 0;         // title
  const size_t fontAt = at;
  const size_t faceAt = fontAt + (extended ? 6 : 2);
  const size_t oldFaceEnd = at ? SkipHeaderField(src, size, faceAt, false) : 0;
  if (!oldFaceEnd) return;
  const size_t items = std::min(AlignDword(oldFaceEnd), size);
  INT32 points = 0;
  WCHAR face[33] = {};
  LOGFONTW font{};
  GetDialogFontInfo(&points, face, &font);
  size_t faceUnits = 0;
  while (faceUnits < 32 && face[faceUnits]) ++faceUnits;
  const size_t newFaceEnd = faceAt + (faceUnits + 1) * 2;
  const size_t newItems = AlignDword(newFaceEnd);
  if (newItems + (size - items) > capacity) return;
  const WORD pointSize = static_cast<WORD>(points);
  std::memcpy(dst + fontAt, &pointSize, 2);
  if (extended) {
    const WORD weight = static_cast<WORD>(font.lfWeight);
    std::memcpy(dst + fontAt + 2, &weight, 2);
    dst[fontAt + 4] = font.lfItalic;
    dst[fontAt + 5] = font.lfCharSet;
  }
  std::memmove(dst + newItems, src + items, size - items);
  std::memcpy(dst + faceAt, face, faceUnits * 2);
  std::memset(dst + faceAt + faceUnits * 2, 0, newItems - faceAt - faceUnits * 2);
  if (newItems + (size - items) < capacity)
    std::memset(dst + newItems + (size - items), 0, capacity - newItems - (size - items));
}

}  // namespace

void GetDialogFontInfo(INT32* pointSize, LPWSTR face, LOGFONTW* font) {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  if (face) {
    std::memset(face, 0, 33 * sizeof(WCHAR));
    for (int i = 0; i < 32 && lf.lfFaceName[i]; ++i) face[i] = lf.lfFaceName[i];
  }
  if (font) *font = lf;
  if (!pointSize) return;
  *pointSize = 0;
  if (HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr)) {
    SetMapMode(dc, MM_TWIPS);
    POINT p{0, lf.lfHeight};
    DPtoLP(dc, &p, 1);
    *pointSize = (p.y < 0 ? -p.y : p.y) / 20;
    DeleteDC(dc);
  }
}

DWORD CopyDlgTemplate(HMODULE library, INT32 templateId, void* buffer, DWORD bufferBytes) {
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  const DWORD size = found ? SizeofResource(library, found) : 0;
  if (!size) return 0;
  if (!buffer || bufferBytes < size * 2) return size * 2;
  CopiedTemplate copy = CopyTemplateResource(library, templateId);
  if (copy.bytes.empty()) return 0;
  std::memcpy(buffer, copy.bytes.data(), copy.bytes.size());
  PatchTemplateFont(copy.bytes.data(), size, static_cast<BYTE*>(buffer), size_t{size} * 2);
  return size * 2;
}

INT32 ColorSettingTemplate(const void* ctx) {
  // A sheet whose context starts with 0 is the fax UI core's.
  const bool fax = ctx && GetSheetBlock(ctx) && GetSheetBlock(ctx)[0] == 0;
  switch (g_pModelTable ? g_pModelTable->nColorSettingDlgType : 0) {
    case 1: return fax ? 123 : 122;
    case 3: return fax ? 123 : 128;
    case 4: return fax ? 2506 : 2505;
    case 5: return fax ? 2508 : 2507;
    case 6: return fax ? 2530 : 2529;
    case 7: return fax ? 2590 : 2589;
    default: return fax ? 125 : 124;
  }
}

INT32 OpenColorSettingDialog(HWND parent, const void* ctx) {
  // The dialog belongs to the colour pages; until they exist the export is
  // missing and the opener answers as for a dialog that cannot be created.
  auto proc = g_hInstance ? GET_EXPORT(g_hInstance, ColorSettingDlgProc) : nullptr;
  if (!proc) return -1;
  return MyDialogBox(g_hDlgResInst, parent, ColorSettingTemplate(ctx), proc, reinterpret_cast<LPARAM>(ctx));
}

INT32 MyDialogBox(HMODULE library, HWND parent, INT32 templateId, DLGPROC proc, LPARAM init) {
  // Which init values are page contexts: template 170 passes a record that
  // starts with one; 199, 2171, 2178 and 3229, and the fax send-to dialog's
  // own dialogs (180, 181, 2575) and the cover-sheet dialogs (172, 178,
  // 179), pass records of their own.
  const void* ctx = nullptr;
  constexpr INT32 kOwnRecords[] = {172, 178, 179, 180, 181, 199, 2171, 2178, 2575, 3229};
  if (templateId == 170) {
    if (init) std::memcpy(&ctx, reinterpret_cast<const void*>(init), sizeof ctx);
  } else if (std::find(std::begin(kOwnRecords), std::end(kOwnRecords), templateId) == std::end(kOwnRecords)) {
    ctx = reinterpret_cast<const void*>(init);
  }
  // While the dialog runs, the My Tab page must not act on the sheet.
  DWORD savedMagic = 0;
  if (BYTE* mytab = ctx ? MyTabContextOf(ctx) : nullptr) {
    std::memcpy(&savedMagic, mytab, 4);
    const DWORD zero = 0, busy = 1;
    std::memcpy(mytab, &zero, 4);
    std::memcpy(mytab + sheet::kMyTabBusy, &busy, 4);
  }
  INT_PTR result = -1;
  CopiedTemplate copy;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const bool win9x = GetVersionExW(&version) && version.dwPlatformId != VER_PLATFORM_WIN32_NT;
  if (win9x) {
    // Windows 9x: a copy in the default GUI font.
    const DWORD bytes = CopyDlgTemplate(library, templateId, nullptr, 0);
    if (bytes) {
      copy.bytes.assign(bytes, 0);
      if (!CopyDlgTemplate(library, templateId, copy.bytes.data(), bytes)) copy.bytes.clear();
    }
  } else if (IsVistaOrLater()) {
    copy = CopyTemplateResource(library, templateId);
  }
  if (!copy.bytes.empty() && !win9x) {
    if (!IsExtendedTemplate(copy.bytes.data())) {
      DWORD style = 0;
      std::memcpy(&style, copy.bytes.data(), 4);
      style &= ~kDsContextHelp;
      std::memcpy(copy.bytes.data(), &style, 4);
    }
    result = DialogBoxIndirectParamW(library, reinterpret_cast<LPCDLGTEMPLATEW>(copy.bytes.data()), parent, proc,
                                     init);
  } else if (!copy.bytes.empty()) {
    result = DialogBoxIndirectParamW(library, reinterpret_cast<LPCDLGTEMPLATEW>(copy.bytes.data()), parent, proc,
                                     init);
  } else {
    result = DialogBoxParamW(library, MAKEINTRESOURCEW(templateId), parent, proc, init);
  }
  if (BYTE* mytab = ctx ? MyTabContextOf(ctx) : nullptr) {
    const DWORD idle = 0;
    std::memcpy(mytab, &savedMagic, 4);
    std::memcpy(mytab + sheet::kMyTabBusy, &idle, 4);
  }
  return static_cast<INT32>(result);
}

namespace page {

HoldField HoldFieldOf(HoldSlot slot) {
  switch (slot) {
    case kHoldOrientation: return {offsetof(OEMDEV, nOrientation), 1};
    case kHoldPaperSize: return {offsetof(OEMDEV, nPaperSize), 2};
    case kHoldOutPaperSize: return {offsetof(OEMDEV, nOutPaperSize), 2};
    case kHoldNupOn: return {offsetof(OEMDEV, bNup), 1};
    case kHoldNup: return {offsetof(OEMDEV, nNup), 1};
    case kHoldLayoutOn: return {offsetof(OEMDEV, bLayout), 1};
    case kHoldLayoutMode: return {offsetof(OEMDEV, nLayoutMode), 1};
    case kHoldDuplex: return {offsetof(OEMDEV, nDuplex), 1};
    case kHoldBinding: return {offsetof(OEMDEV, nBinding), 1};
    case kHoldStapleOn: return {offsetof(OEMDEV, bStaple), 1};
    case kHoldStapleMode: return {offsetof(OEMDEV, nStapleMode), 1};
    case kHoldPunchOn: return {offsetof(OEMDEV, bPunch), 1};
    case kHoldPunchNum: return {offsetof(OEMDEV, nPunchNum), 1};
    case kHoldUserPaperMM: return {offsetof(OEMDEV, sizInUserDefPaperMM), 4};
    case kHoldUserPaperIN: return {offsetof(OEMDEV, sizInUserDefPaperIN), 8};
    case kHoldOutUserPaperMM: return {offsetof(OEMDEV, sizOutUserDefPaperMM), 4};
    case kHoldOutUserPaperIN: return {offsetof(OEMDEV, sizOutUserDefPaperIN), 8};
    case kHoldPageLayout: return {offsetof(OEMDEV, nPageLayout), 1};
    case kHoldSlotCount: break;
  }
  return {0, 0};
}

void RaiseHoldSlot(const void* ctx, HoldSlot slot) {
  BYTE* ui = GetSheetUiState(ctx);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!ui || !s) return;
  const HoldField f = HoldFieldOf(slot);
  BYTE* at = ui + kUiHoldSlots + slot * kHoldSlotBytes;
  std::memset(at, 0, kHoldSlotBytes);
  at[0] = 1;
  std::memcpy(at + 1, reinterpret_cast<const BYTE*>(s) + f.offset, f.bytes);
  if (slot == kHoldPaperSize) WriteUiInt(ctx, kUiPrevPaperSize, s->nPaperSize);
  if (slot == kHoldOutPaperSize) WriteUiInt(ctx, kUiPrevOutPaperSize, s->nOutPaperSize);
}

void LowerHoldSlot(const void* ctx, HoldSlot slot) {
  if (BYTE* ui = GetSheetUiState(ctx)) ui[kUiHoldSlots + slot * kHoldSlotBytes] = 0;
}

void ApplyHeldValues(const BYTE* uiState, OEMDEV* s) {
  if (!uiState || !s) return;
  for (int i = 0; i < kHoldSlotCount; ++i) {
    const BYTE* at = uiState + kUiHoldSlots + i * kHoldSlotBytes;
    if (!at[0]) continue;
    const HoldField f = HoldFieldOf(static_cast<HoldSlot>(i));
    std::memcpy(reinterpret_cast<BYTE*>(s) + f.offset, at + 1, f.bytes);
  }
}

INT32 ReadUiInt(const void* ctx, size_t offset) {
  const BYTE* ui = GetSheetUiState(ctx);
  INT32 v = 0;
  if (ui) std::memcpy(&v, ui + offset, 4);
  return v;
}

void WriteUiInt(const void* ctx, size_t offset, INT32 value) {
  if (BYTE* ui = GetSheetUiState(ctx)) std::memcpy(ui + offset, &value, 4);
}

const void* PageContext(HWND page) {
  return page ? reinterpret_cast<const void*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

}  // namespace page

void NotifyPageChanged(HWND page, const void* ctx) {
  if (!page || !ctx) return;
  // Inside My Tab the page is the My Tab child: the sheet is its root and
  // the changed page is the My Tab page.
  if (IsInMyTab(ctx)) {
    SendMessageW(GetAncestor(page, GA_ROOT), PSM_CHANGED, reinterpret_cast<WPARAM>(GetParent(page)), 0);
    return;
  }
  if (HWND sheetWindow = GetParent(page)) SendMessageW(sheetWindow, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

void SetPageMsgResult(HWND page, LONG_PTR result) {
  HWND target = IsInMyTab(page::PageContext(page)) ? GetParent(page) : page;
  SetWindowLongPtrW(target, DWLP_MSGRESULT, result);
}

bool EnterKeySkips(bool* toggle) {
  if (GetKeyState(VK_RETURN) >= 0) return false;
  const bool wasSet = *toggle;
  *toggle = !*toggle;
  return wasSet;
}

namespace {

void StoreList(BYTE* ui, size_t offset, SheetPaperEntry* list, INT32 count) {
  std::memcpy(ui + offset, &list, sizeof list);
  std::memcpy(ui + offset + sizeof list, &count, 4);
}

void PointPaperItems(FeatureOption* in, FeatureOption* out) {
  if (!g_pConstraintItems) return;
  const int a = FindConstraintItemIndex(u"PaperSize", u"");
  const int b = FindConstraintItemIndex(u"OutPaperSize", u"");
  if (a >= 0) g_pConstraintItems[a].pOptions = in;
  if (b >= 0) g_pConstraintItems[b].pOptions = out;
}

}  // namespace

void BuildCustomPaperList(HWND, UINT message, WPARAM, const void* ctx) {
  if (message != WM_INITDIALOG || !g_pModelTable) return;
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui || page::ReadUiInt(ctx, page::kUiCustomListsBuilt)) return;
  // The fax sheet lists the printer's custom papers; the PostScript sheets
  // show them as the print server's forms they were registered as.
  const bool fax = GetSheetKind(ctx) == SheetKind::Fax;
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  CustomPaperBlock custom{};
  if (fax && printer && printer != INVALID_HANDLE_VALUE) ReadCustomPaperData(printer, &custom);
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  ServerFormRules rules;
  rules.fax = fax;
  rules.allForms = !GetSheetHostMode(ctx) && area && area->UseServerForm != 0;
  WCHAR name[260] = {};
  if (printer && printer != INVALID_HANDLE_VALUE) ReadPrinterName(printer, name, 260);
  SheetPaperEntry* inList = nullptr;
  SheetPaperEntry* outList = nullptr;
  const INT32 inCount = BuildPaperSizeList(name[0] ? name : nullptr, fax ? &custom : nullptr, rules, &inList, area);
  const INT32 outCount = BuildOutPaperSizeList(fax ? &custom : nullptr, inList, &outList);
  StoreList(ui, sheet::kUiInPaperList, inList, inList ? inCount : 0);
  StoreList(ui, sheet::kUiOutPaperList, outList, outList ? outCount : 0);
  page::WriteUiInt(ctx, page::kUiCustomListsBuilt, 1);
  // A list that could not be made leaves its item on the model's table.
  PointPaperItems(inList ? reinterpret_cast<FeatureOption*>(inList) : static_cast<FeatureOption*>(g_pModelTable->pPaperSizeList),
                  outList ? reinterpret_cast<FeatureOption*>(outList)
                          : static_cast<FeatureOption*>(g_pModelTable->pOutPaperSizeList));
}

void FreeCustomPaperList(HWND, const void* ctx) {
  if (BYTE* ui = GetSheetUiState(ctx)) {
    for (size_t offset : {sheet::kUiInPaperList, sheet::kUiOutPaperList}) {
      SheetPaperEntry* list = nullptr;
      std::memcpy(&list, ui + offset, sizeof list);
      if (list) LocalFree(list);
      StoreList(ui, offset, nullptr, 0);
    }
    page::WriteUiInt(ctx, page::kUiCustomListsBuilt, 0);
  }
  if (g_pModelTable)
    PointPaperItems(static_cast<FeatureOption*>(g_pModelTable->pPaperSizeList),
                    static_cast<FeatureOption*>(g_pModelTable->pOutPaperSizeList));
}
