// The readers and refreshers of the controls the Quality pages share (the
// colour page of the PostScript kits and the fax kit's monochrome page):
// resolution, toner save, compression, pattern and print with black. Each
// does nothing when its control is not in the page.
#include <cstring>

#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "plat/user.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

// Moves settings between the sheet's document settings and the page's controls. The Set functions
// show a stored field in its control, and the Get functions write the user's choice back. Both
// find the settings through the sheet context and leave quietly when there are none. A list reader
// returns FALSE only when its combo exists but has no entry chosen, and then leaves the fields
// untouched; a missing control counts as success.
constexpr int kResolution = 1013, kPattern = 1307, kCompress = 1300, kTonerSave = 1009, kBlackOn = 2355,
              kBlackKind = 2356;

// Falls back to a value-initialised table while no model table is set, so callers can read its
// fields without a null test.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
const FeatureOptionHead* Selected(HWND page, int id) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, id)));
}

// Selects the entry at the first position of the list (counted along the
// list, with the combo filled from it in order) whose value equals the
// field; none found: no selection.
void SelectByListPosition(HWND combo, const void* list, INT32 value) {
  if (!combo) return;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i) {
    // The list may be longer than the combo; a position past the last combo entry cannot be
    // selected, so the search ends as not found.
    if (i >= n) break;
    if (o->nValue == value) {
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  // Clears the old selection, which a later read would otherwise store over the unmatched value.
  // For example, a stored resolution of 77 that no entry has leaves the combo at -1.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

}  // namespace

void SetResolutionCombo(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (s) SelectByListPosition(Item(page, kResolution), Model().pResolutionList, s->byResolution);
}

BOOL GetResolutionCombo(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, kResolution)) return TRUE;
  const FeatureOptionHead* chosen = Selected(page, kResolution);
  if (!chosen) return FALSE;
  s->byResolution = static_cast<BYTE>(chosen->nValue);
  // The dots and bit depth come from the model's list entry with the same value. Picking the entry
  // with value 1 in the sample model gives 1200 by 1200 dots at 24 bits.
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(Model().pResolutionList, i); ++i) {
    if (o->nValue != chosen->nValue) continue;
    const auto* r = reinterpret_cast<const ResolutionOption*>(o);
    s->nResoH = r->nResoH;
    s->nResoV = r->nResoV;
    s->nBitsPixel = r->nBitsPixel;
    break;
  }
  // Outside the fax sheet, the public devmode must follow the private fields, so both carry the
  // same dots.
  if (GetSheetKind(ctx) != SheetKind::Fax)
    if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) {
      dm->dmPrintQuality = s->nResoH;
      dm->dmYResolution = s->nResoV;
      SetDrvOptItemSel(ctx, 5, s->byResolution);
    }
  return TRUE;
}

void SetTonerSaveCheck(HWND page, const void* ctx) {
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) Check(page, kTonerSave, s->bTonerSave != 0);
}
BOOL GetTonerSaveCheck(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // A missing check box would read as unchecked, so its presence is tested first to keep the
  // stored value.
  if (s && Item(page, kTonerSave)) s->bTonerSave = Checked(page, kTonerSave) ? 1 : 0;
  return TRUE;
}
void SetCompressModeCombo(HWND page, const void* ctx) {
  // Compares values, not positions: in the tests mode 4 selects the JPEG entry, while mode 0
  // matches nothing and clears the selection.
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) SelectByListPosition(Item(page, kCompress), g_ImageCompressionList, s->nCompressMode);
}
BOOL GetCompressModeCombo(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, kCompress)) return TRUE;
  const FeatureOptionHead* o = Selected(page, kCompress);
  if (!o) return FALSE;
  s->nCompressMode = static_cast<BYTE>(o->nValue);
  return TRUE;
}
void SetColorPatternCombo(HWND page, const void* ctx) {
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) SelectItemByValue(Item(page, kPattern), s->nColorPattern);
}
BOOL GetColorPatternCombo(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, kPattern)) return TRUE;
  const FeatureOptionHead* o = Selected(page, kPattern);
  if (!o) return FALSE;
  s->nColorPattern = static_cast<BYTE>(o->nValue);
  return TRUE;
}
void SetPrintBlackCheck(HWND page, const void* ctx) {
  if (const OEMDEV* s = GetSheetDocSettings(ctx)) Check(page, kBlackOn, s->bPrintBlack != 0);
}
void SetPrintBlackCombo(HWND page, const void* ctx) {
  if (const OEMDEV* s = GetSheetDocSettings(ctx))
    SelectByListPosition(Item(page, kBlackKind), g_PrintWithBlackList, s->nPrintBlack);
}

