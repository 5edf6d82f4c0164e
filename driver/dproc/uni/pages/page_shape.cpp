/*
 * Carries one window message of a document page through a fixed chain of services and then to the
 * page's own callbacks. RunDocumentPage finds the page context, lets the preset bar, the preview
 * and the paper lists see the message, offers it to the device library, and only then switches on
 * it. Init stores the context in the window, which is where later messages find it. The combo
 * helpers keep pointers to option records as item data, so filling, selecting, drawing and
 * clearing marks work on the same records, which must outlive the list entries.
 */
#include "pages/page_shape.h"

#include <algorithm>
#include <strings.h>

#include <cstring>

#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/watermark_preview.h"
#include "devtalk/print_popups.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/preset_bar.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "settings/control_support.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/settings_rules.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"

namespace {

using DDProcDlgProcFn = INT_PTR (*)(INT32 templateId, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    INT32* handled);

// The press-OK request of a document sheet (the 32-bit word at byte 44 of
// the private settings): the sheet is marked changed and closed with OK.
void AutoPressSheetOk(HWND page, const void* ctx) {
  if (GetSheetKind(ctx) != SheetKind::PsDocument) return;
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Without settings or without the request the sheet opens normally.
  if (!s || !s->dwApplyAndClose) return;
  RefreshSettingsSummary(page, ctx);
  HWND sheetWindow = SheetOf(page);
  SendMessageW(sheetWindow, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
  MoveWindow(sheetWindow, 0, 0, 1, 1, TRUE);
  // Posted, not sent: the button press waits in the queue until the current message has been
  // handled, so the sheet is not closed while this page is still inside WM_INITDIALOG.
  PostMessageW(sheetWindow, PSM_PRESSBUTTON, PSBTN_OK, 0);
  // Acted on once per sheet: the request is not part of the settings.
  s->dwApplyAndClose = 0;
}

BOOL CommonInit(const PageKind& kind, HWND page, const void* ctx) {
  // Must come before the page's own init and before any later message, because page::PageContext
  // reads the context from here.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // The constraint engine finds the page's items by the page's window id.
  SetWindowLongPtrW(page, GWLP_ID, kind.number);
  ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable(kind.dispTable)) ReplaceDlgDispString(page, table);
  // Inside My Tab the My Tab page owns the tooltips and stop icons.
  if (!IsInMyTab(ctx)) {
    CreateToolWindows(page);
    // The handle lives with the page kind, not with the window, so a tooltip left from an earlier
    // page of this kind is destroyed before its handle is overwritten.
    if (*kind.tooltip && IsWindow(*kind.tooltip)) DestroyWindow(*kind.tooltip);
    *kind.tooltip = CreateTooltipWindow(page);
    StoreStopIconRect(page, StopIconTable);
  }
  DispHint(page, ctx, kind.number, TRUE);
  kind.init(page, ctx);
  // The My Tab rectangles are taken once the page has placed its controls.
  RegisterMyTabControl(page, ctx, kind.number);
  // Runs after the page's init so that controls enabled there end up disabled when changes are not
  // allowed.
  DisableReadOnlyControls(page, ctx, kind.readOnly);
  // FALSE tells the dialog manager not to set the default keyboard focus itself.
  return FALSE;
}

void ShowHelp(const PageKind& kind, HWND target, UINT command) {
  ShowDriverHelp(target, command, reinterpret_cast<ULONG_PTR>(kind.helpIds));
}

}  // namespace

HWND SheetOf(HWND page) { return page ? GetParent(page) : nullptr; }

void DisableReadOnlyControls(HWND page, const void* ctx, const INT32* readOnly) {
  if (IsSheetChangeAllowed(ctx) || !readOnly) return;
  for (const INT32* id = readOnly; *id > 0; ++id)
    if (HWND c = GetDlgItem(page, *id)) EnableWindow(c, FALSE);
}

// Works in one direction only: unsupported controls are hidden and disabled, supported ones are
// left exactly as they are.
void HideUnsupported(HWND page, const void* ctx, std::initializer_list<int> ids) {
  for (int id : ids)
    if (!IsControlSupported(ctx, static_cast<UINT32>(id))) ShowEnableDlgItem(page, id, FALSE);
}

const void* SelectedItemData(HWND combo) {
  if (!combo) return nullptr;
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers a negative value when nothing is selected; an entry whose item data is 0
  // also ends up as null below.
  if (sel < 0) return nullptr;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  return data == CB_ERR ? nullptr : reinterpret_cast<const void*>(data);
}

// The first match wins, and entries without a record are passed over. With records of values 0, 2
// and 5, asking for 2 selects and returns index 1; asking for 3 clears the selection and returns
// -1. CB_SETCURSEL sends no CBN_SELCHANGE, so the page's command handler does not run for this.
int SelectItemByValue(HWND combo, INT32 value) {
  if (!combo) return -1;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    if (data == CB_ERR || !data) continue;
    if (reinterpret_cast<const FeatureOptionHead*>(data)->nValue == value) {
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return static_cast<int>(i);
    }
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  return -1;
}

void FillOptionCombo(HWND combo, const void* list, bool) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const BYTE* at = static_cast<const BYTE*>(list);
  // A null list leaves the combo empty. The guard bounds the walk at 4096 records should the empty
  // key that ends the list be absent.
  for (int guard = 0; at && guard < 4096; ++guard) {
    const auto* head = reinterpret_cast<const FeatureOption*>(at);
    // A size smaller than the head also ends the walk; a size of 0 would otherwise keep it on the
    // same record.
    if (!head->szKey[0] || head->cbSize < static_cast<INT32>(sizeof(FeatureOptionHead))) break;
    // A record's name runs to its end (at most 48 characters).
    WCHAR name[49] = {};
    // The bytes behind the head are halved because a WCHAR takes two: a record 20 bytes longer
    // than its head gives at most 10 characters, one 200 bytes longer is capped at 48. The zeroed
    // 49th element keeps the name terminated.
    const size_t units = std::min<size_t>(48, (static_cast<size_t>(head->cbSize) - sizeof(FeatureOptionHead)) / 2);
    for (size_t k = 0; k < units && head->szName[k]; ++k) name[k] = head->szName[k];
    const LRESULT i = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The index comes from CB_ADDSTRING, since a sorted combo may not insert at the end. The item
    // data is the record's address, not a copy.
    if (i >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(head));
    at += head->cbSize;
  }
}

namespace {

// An owner-drawn list entry: the empty selection field's focus, or the
// entry's background, `draw` with its option record and name, and its focus
// rectangle. The name is read within what the record holds.
template <typename Draw>
BOOL DrawEntry(const DRAWITEMSTRUCT* item, Draw draw) {
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  // A pure focus change skips this block, so the entry's content is not painted again.
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
    WCHAR name[49] = {};
    // A null record gives no characters, so draw is called with a null record and an empty name
    // and must accept both.
    const size_t units =
        o ? std::min<size_t>(48, (static_cast<size_t>(std::max(INT32{o->cbSize}, INT32{48})) - sizeof(FeatureOptionHead)) / 2) : 0;
    for (size_t k = 0; k < units && o->szName[k]; ++k) name[k] = o->szName[k];
    draw(o, name);
  }
  // The background fill above has covered any earlier rectangle, so after a repaint it is drawn
  // again, but only if the entry has the focus state and its own list holds the keyboard focus.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

}  // namespace

BOOL DrawOptionItem(const DRAWITEMSTRUCT* item) {
  return DrawEntry(item, [&](const FeatureOption* o, const WCHAR* name) {
    // An unavailable entry uses its own icon id, or 32515 when that is 0; other entries pass 0.
    DrawIconTextItem(item, o && o->bUnavailable ? static_cast<UINT>(o->nIconId ? o->nIconId : 32515) : 0, name);
  });
}

BOOL DrawStripItem(const DRAWITEMSTRUCT* item, int image, int mask, int frame, StripItem kind) {
  return DrawEntry(item, [&](const FeatureOption* o, const WCHAR* name) {
    if (kind == StripItem::Plain) {
      DrawBitmapTextItem32(item, image, mask, frame, name);
      return;
    }
    // Only StripItem::Marked looks at the record's flag; Unmarked passes 0 for both mark images
    // even on an unavailable entry.
    const bool marked = kind == StripItem::Marked && o && o->bUnavailable;
    DrawBitmapPairItem(item, image, mask, frame, name, marked ? kUnavailableImage : 0, marked ? kUnavailableMask : 0);
  });
}

BOOL DrawPaintedOptionItem(const DRAWITEMSTRUCT* item, const std::function<void(const FeatureOption*)>& paint) {
  return DrawEntry(item, [&](const FeatureOption* o, const WCHAR* name) {
    // The check matters because calling an empty std::function throws.
    if (paint) paint(o);
    DrawBitmapTextItem32(item, 0, 0, 0, name);
  });
}

INT32 RunPageDialog(HWND page, const void* ctx, INT32 templateId, const char* procName, bool snapshot) {
  auto proc = reinterpret_cast<DLGPROC>(g_hInstance ? GetProcAddress(g_hInstance, procName) : nullptr);
  // The flag stays up for as long as the modal dialog runs, and WM_DRAWITEM in RunDocumentPage
  // reads it to draw the preview from the snapshot. It is lowered again on the path where no
  // dialog procedure was found, too.
  if (snapshot) SetSheetPreviewSnapshot(ctx, TRUE);
  const INT32 result = proc ? MyDialogBox(g_hDlgResInst, page, templateId, proc, reinterpret_cast<LPARAM>(ctx)) : -1;
  if (snapshot) SetSheetPreviewSnapshot(ctx, FALSE);
  return result;
}

void ClearStaplePunchMarks() {
  if (!g_pModelTable) return;
  for (const void* list : {static_cast<const void*>(g_pModelTable->pStapleList), static_cast<const void*>(g_pModelTable->pHolePunchList)}) {
    auto* at = static_cast<BYTE*>(const_cast<void*>(list));
    for (int guard = 0; at && guard < 4096; ++guard) {
      auto* o = reinterpret_cast<FeatureOptionHead*>(at);
      if (!o->szKey[0] || o->cbSize < static_cast<INT32>(sizeof(FeatureOptionHead))) break;
      // Writes into the model's own records, so combos that hold these records as item data lose
      // the mark at their next repaint.
      o->bUnavailable = 0;
      at += o->cbSize;
    }
  }
}

void CallSetFontOfWatermark(void* previewRecord, const OemDev_WmkInfo* watermark) {
  if (auto fn = g_hInstance ? GET_EXPORT(g_hInstance, SetFontOfWatermark) : nullptr)
    fn(previewRecord, watermark);
}

void CallSetStaplePunchNamesByBinding(HWND page, const void* ctx) {
  if (auto fn = g_hInstance ? GET_EXPORT(g_hInstance, SetStaplePunchNamesByBinding) : nullptr)
    fn(page, ctx, 0);
}

INT_PTR RunDocumentPage(const PageKind& kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // During WM_INITDIALOG the window does not hold the context yet, so it is taken from lParam;
  // messages that arrive even earlier see null.
  const void* ctx = message == WM_INITDIALOG ? reinterpret_cast<const void*>(lParam) : page::PageContext(page);
  if (message == WM_INITDIALOG) {
    AutoPressSheetOk(page, ctx);
    GetSheetTabTooltips(page);
  }
  PresetBarProc(page, message, wParam, lParam);
  // The preview and the device library may know the page under another number, while hints, help
  // and My Tab keep using kind.number. With number 101 and previewNumber 0 both are 101.
  const INT32 previewId = kind.previewNumber ? kind.previewNumber : kind.number;
  // The sheet's paper lists and the preview's own handling, in the page's order.
  auto lists = [&] {
    if (message == WM_INITDIALOG) BuildCustomPaperList(page, message, wParam, ctx);
    if (message == WM_DESTROY) FreeCustomPaperList(page, ctx);
  };
  if (kind.previewFirst) {
    PreviewCommandProc(previewId, page, message, wParam, lParam);
    lists();
  } else {
    lists();
    PreviewCommandProc(previewId, page, message, wParam, lParam);
  }
  if (auto hook = reinterpret_cast<DDProcDlgProcFn>(DeviceLibraryEntry(kDDProc_DlgProc))) {
    INT32 handled = 0;
    const INT_PTR r = hook(previewId, page, message, wParam, lParam, &handled);
    // A hook that sets handled ends the message here. Neither the combo hook nor the switch below
    // sees it, so for WM_INITDIALOG the hook then stands in for CommonInit as well.
    if (handled) return r;
  }
  ComboTipDlgHook(page, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG:
      return CommonInit(kind, page, ctx);
    case WM_COMMAND:
      return ctx ? kind.command(page, ctx, wParam, lParam) : FALSE;
    case WM_NOTIFY:
      if (!lParam) return FALSE;
      // Unlike the command callback, this one is also called when the context is null.
      return kind.notify(page, ctx, reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      switch (item->CtlID) {
        case 1015:
          DrawHintIcon(page, item);
          return TRUE;
        case kPreviewControl:
          DrawPreview(previewId, page, item->hDC, &item->rcItem, ctx,
                      IsSheetPreviewSnapshot(ctx) ? kPreviewFromSnapshot : 0);
          return TRUE;
        case kIconGridControl:
          DrawFunctionIconGrid(item->hDC, &item->rcItem, page, *kind.tooltip);
          return TRUE;
        default:
          break;
      }
      // Stop icons are looked up after the fixed controls and before the page's callback, so
      // drawItem receives only ids that none of these claimed.
      if (FindStopIconRow(StopIconTable, static_cast<INT32>(item->CtlID))) {
        ReqDrawStopInfoIcon(page, static_cast<INT32>(item->CtlID), item, StopIconTable);
        return TRUE;
      }
      return kind.drawItem(page, ctx, item);
    }
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // A null structure counts as height 0, so the return below also protects the write to
      // itemHeight. FALSE leaves the default height in place.
      const int h = m ? kind.itemHeight(static_cast<int>(m->CtlID)) : 0;
      if (!h) return FALSE;
      m->itemHeight = static_cast<UINT>(h);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      // BeginPaint and EndPaint run even without a logo function: they validate the update region,
      // and without that Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(page, &ps);
      if (auto logo = DeviceLibraryFunction<decltype(&DrawLogoImage)>(kDrawLogoImage)) {
        RECT client{};
        GetClientRect(page, &client);
        logo(dc, page, &client, kind.logo);
      }
      EndPaint(page, &ps);
      return TRUE;
    }
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowHelp(kind, static_cast<HWND>(info->hItemHandle), HELP_WM_HELP);
      return FALSE;
    case WM_CONTEXTMENU:
      // The My Tab menu gets the click first; context help appears only when it declines.
      if (HWND target = FindHelpTargetControl(page, reinterpret_cast<HWND>(wParam), lParam))
        if (!MyTabContextMenuProc(page, kind.number, target, lParam)) ShowHelp(kind, target, HELP_CONTEXTMENU);
      return FALSE;
    case kMsgRedrawSheetFrame:
      RedrawSheetFrame(page);
      return TRUE;
    case WM_DESTROY:
      UnregisterMyTabControls(page, ctx, kind.number);
      return FALSE;
    default:
      return FALSE;
  }
}

void RunLayoutNormalisers(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  // Braced initialisers are evaluated left to right, so the six normalisers run in this order, and
  // all finish before the first notification. Each nonzero result then notifies once: 0, 1, 0, 0,
  // 1, 0 marks the sheet and the preset twice.
  const int changes[] = {CheckSheetPosterSupport(ctx), CheckSheetBookletSupport(ctx), NormalizeSheetBinding(ctx),
                         NormalizePageLayout(s), NormalizeBookletOrder(s), NormalizeLayoutMode(s)};
  for (int c : changes)
    if (c) {
      SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      MarkPresetChanged(page, s);
    }
}

BOOL IsPosterUnconstrained() {
  const StaticOptionList* nup = FindStaticOptionList("Nup_op");
  if (!nup || !nup->list) return TRUE;
  const BYTE* at = static_cast<const BYTE*>(nup->list);
  // Records here have one fixed size, unlike the lists stepped by cbSize; the walk ends at the
  // capacity or at the first empty key.
  for (int i = 0; i < nup->capacity; ++i, at += nup->recordSize) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(at);
    if (!o->szKey[0]) break;
    // The comparison ignores case and covers the whole key field, so a longer key that merely
    // starts with "2x2" does not match. A forbidden "3x3" answers FALSE at once, while a forbidden
    // key outside these three has no effect.
    for (const char* poster : {"2x2", "3x3", "4x4"})
      if (strncasecmp(o->szKey, poster, sizeof o->szKey) == 0 && o->bUnavailable) return FALSE;
  }
  return TRUE;
}

BOOL IsBookletUnconstrained() {
  if (!g_pModelTable) return TRUE;
  // The walk ends when OptionListAt answers null; one forbidden "Booklet" entry is enough for
  // FALSE.
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(g_pModelTable->pDoubleSidesList, i); ++i)
    if (strncasecmp(o->szKey, "Booklet", sizeof o->szKey) == 0 && o->bUnavailable) return FALSE;
  return TRUE;
}
