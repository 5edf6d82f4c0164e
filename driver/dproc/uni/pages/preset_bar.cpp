// The preset bar of the document pages, the drawing of preset items, and the
// notice every control handler gives after a change.
#include "pages/preset_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/vendor_name.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/sheet_lists.h"
#include "files/preset_sheet.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "mytab/mytab_context.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preset_dialogs.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/overlay_form_list.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

// Icons and their masks are vertical strips of 16 by 16 frames. This value serves as frame size,
// as step between frames and as divisor for the icon count, so the strip bitmaps must keep to it.
constexpr int kIconSize = 16;
// Distance of the icon from the marker.
constexpr int kIconStep = 18;
// The open list is polled at this interval, so the tooltip follows the highlight, and also any
// scrolling, within about a tenth of a second.
constexpr UINT kTipPeriodMs = 100;

// The sheet lists the bar loads and frees: the three watermark arrays and
// the ten inter-sheet lists, one bit each.
constexpr DWORD kLoadedPublicWm = 1u << 0, kLoadedPrivateWm = 1u << 1, kLoadedWmOrder = 1u << 2;
// Ten lists take bits 3 to 12, and bit 13 belongs to the overlay-form list. Raising this count
// without moving the later bits would make two lists share a bit, and FreeLoadedLists would then
// free the wrong one.
constexpr int kInterSheetListCount = 10;
constexpr DWORD LoadedInterSheet(int i) { return 1u << (3 + i); }
// The overlay-form list object and the three colour-profile lists.
constexpr DWORD kLoadedFormList = 1u << 13;
// k runs from 0 to 2, giving bits 14 to 16.
constexpr DWORD LoadedProfileList(int k) { return 1u << (14 + k); }
// Byte offset of the k-th list pointer in the UI state. The list's 32-bit count follows the
// pointer 8 bytes on, which is why FreeLoadedLists also clears the field at this offset plus 8.
size_t ProfileListAt(int k) { return sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k); }

// Which of the lists the sheet holds now.
DWORD HeldLists(const void* ctx, const BYTE* ui) {
  // A bit is set when the list's pointer in the UI state is not null. InitBar takes this mask
  // before and after loading, and the difference tells which lists the bar has to free.
  DWORD held = 0;
  if (LoadField<void*>(ui, sheet::kUiPublicWmkList)) held |= kLoadedPublicWm;
  if (LoadField<void*>(ui, sheet::kUiPrivateWmkList)) held |= kLoadedPrivateWm;
  if (LoadField<void*>(ui, sheet::kUiWmkOrderList)) held |= kLoadedWmOrder;
  for (int i = 0; i < kInterSheetListCount; ++i)
    if (LoadField<void*>(ui, sheet::kUiInterSheetLists + 8 * size_t(i))) held |= LoadedInterSheet(i);
  // The places of these lists exist in the PostScript sheets' state only.
  const SheetKind kind = GetSheetKind(ctx);
  // Returning here keeps the form and profile bits clear for the other sheet kinds.
  // FreeLoadedLists relies on that: it does not check the kind itself, and would otherwise free
  // and overwrite bytes that mean something else there.
  if (kind != SheetKind::PsDocument && kind != SheetKind::PsPrinter) return held;
  if (LoadField<void*>(ui, sheet::kUiOverlayFormList)) held |= kLoadedFormList;
  for (int k = 0; kSheetHoldsDeviceTalk && k < 3; ++k)
    if (LoadField<void*>(ui, ProfileListAt(k))) held |= LoadedProfileList(k);
  return held;
}

// Frees the lists the bar loaded and clears their places in the sheet.
void FreeLoadedLists(BYTE* ui, DWORD loaded) {
  // Pairs each watermark array with its count, so that both are cleared together. A count left
  // standing beside a null pointer would send a later reader through a list that is gone.
  const struct {
    DWORD bit;
    size_t list, count;
  } arrays[] = {{kLoadedPublicWm, sheet::kUiPublicWmkList, sheet::kUiPublicWmkCount},
                {kLoadedPrivateWm, sheet::kUiPrivateWmkList, sheet::kUiPrivateWmkCount},
                {kLoadedWmOrder, sheet::kUiWmkOrderList, sheet::kUiWmkOrderCount}};
  for (const auto& a : arrays) {
    // A clear bit means the list was there before the bar loaded anything, or is not held at all.
    // Its pointer is left alone, because freeing it belongs to whoever put it there.
    if (!(loaded & a.bit)) continue;
    if (void* list = LoadField<void*>(ui, a.list)) GlobalFree(list);
    StoreField<void*>(ui, a.list, nullptr);
    StoreField<INT32>(ui, a.count, 0);
  }
  for (int i = 0; i < kInterSheetListCount; ++i) {
    if (!(loaded & LoadedInterSheet(i))) continue;
    const size_t at = sheet::kUiInterSheetLists + 8 * size_t(i);
    if (auto* list = LoadField<InterSheetListBlock*>(ui, at)) ReleaseInterSheetList(list);
    StoreField<void*>(ui, at, nullptr);
  }
  if (loaded & kLoadedFormList) {
    if (void* forms = LoadField<void*>(ui, sheet::kUiOverlayFormList)) {
      // The same place in the state holds one of two object types, and the printer family decides
      // which. The cast and the closing function have to match the type that was stored.
      if (IsFormFileFamily()) CloseFormList(static_cast<OpenFormList*>(forms));
      else CloseFormNumberList(static_cast<OpenFormNumberList*>(forms));
    }
    StoreField<void*>(ui, sheet::kUiOverlayFormList, nullptr);
  }
  for (int k = 0; k < 3; ++k) {
    if (!(loaded & LoadedProfileList(k))) continue;
    // These lists go back through LocalFree, while the watermark arrays above use GlobalFree. Each
    // block must be returned to the allocator family it came from, so the two loops can't be
    // merged as they stand.
    if (void* list = LoadField<void*>(ui, ProfileListAt(k))) LocalFree(list);
    StoreField<void*>(ui, ProfileListAt(k), nullptr);
    StoreField<UINT32>(ui, ProfileListAt(k) + 8, 0);
  }
}

struct Names {
  WCHAR printer[260] = {};
  WCHAR driver[260] = {};
};
// Both names stay empty strings when the sheet has no usable printer handle. Null and
// INVALID_HANDLE_VALUE are both treated as "no printer".
Names NamesOf(const void* ctx) {
  Names n;
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  if (printer && printer != INVALID_HANDLE_VALUE) {
    ReadPrinterName(printer, n.printer, 260);
    GetPrinterDriverName(printer, n.driver, nullptr);
  }
  return n;
}

// Without a printer name the answer is false, so a sheet with no printer gets the smaller,
// user-only room check in UpdatePresetButtons.
bool HasAdminAccess(const void* ctx) {
  const Names n = NamesOf(ctx);
  return n.printer[0] && HasPrinterAdminAccess(n.printer);
}

BYTE* MyTabContextOf(const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  return ui ? LoadField<BYTE*>(ui, sheet::kUiMyTabContext) : nullptr;
}

LPCWSTR UntitledText() {
  return g_DispTexts.szEasySetUntitled[0] ? g_DispTexts.szEasySetUntitled : u"Untitled";
}

// Walks the list to a combo position, which works because FillPresetCombo adds the records in list
// order and "Untitled" is appended after them. With three presets, position 3 is "Untitled": three
// steps run off the end and give null. A missing selection (-1) gives null as well.
PresetRecord* RecordAt(PresetList* list, LRESULT position) {
  if (!list || position < 0) return nullptr;
  PresetRecord* r = list->pHead;
  for (LRESULT i = 0; r && i < position; ++i) r = r->pNext;
  return r;
}

// Fills combo 1132 with the list's presets, in list order.
void FillPresetCombo(HWND combo, PresetList* list) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The guard ends the walk after 1000 records, so a list whose links form a loop can't hang the
  // page. UpdatePresetButtons counts with the same limit.
  int guard = 0;
  for (PresetRecord* r = list ? list->pHead : nullptr; r && guard < 1000; r = r->pNext, ++guard) {
    WCHAR name[33] = {};
    // Copies 31 characters into a zeroed buffer of 33, so the name is terminated even when the
    // stored field is full.
    std::memcpy(name, r->Header.szName, 31 * sizeof(WCHAR));
    const LRESULT i = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The item data points straight into the preset list. The combo must be refilled after records
    // are removed or replaced, otherwise drawing an item or showing its comment would follow a
    // dead pointer.
    if (i >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(r));
  }
}

// Selects the list's selected preset in the combo, or "Untitled" (appended
// when missing) when none is selected.
void SelectPresetInCombo(HWND combo, const PresetList* list) {
  if (!combo) return;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  // With no preset selected this is null, and "Untitled" carries item data 0, so the loop below
  // also finds an "Untitled" added earlier. That keeps repeated calls from appending it twice.
  const PresetRecord* want = list ? list->pSelected : nullptr;
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0);
    if (data == CB_ERR) continue;
    if (reinterpret_cast<const PresetRecord*>(data) == want) {
      SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
      return;
    }
  }
  const LRESULT i = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(UntitledText()));
  if (i < 0) return;
  SendMessageW(combo, CB_SETITEMDATA, WPARAM(i), 0);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
}

// Save is offered only while "Untitled" is selected and there is room; a
// per-document sheet of a printer without its own key offers neither button.
void UpdatePresetButtons(HWND page, const void* ctx) {
  HWND combo = GetDlgItem(page, kPresetCombo);
  const PresetList* list = SheetPresetList(ctx);
  if (!combo || !list) return;
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // "Untitled" is recognised by its item data of 0, not by its text, which depends on the loaded
  // strings. An empty selection does not count as untitled, so Save stays disabled then.
  const bool untitled = sel >= 0 && SendMessageW(combo, CB_GETITEMDATA, WPARAM(sel), 0) == 0;
  INT32 all = 0, user = 0;
  int guard = 0;
  for (const PresetRecord* r = list->pHead; r && guard < 1000; r = r->pNext, ++guard) {
    ++all;
    if (r->dwStoreKind == kPresetStoreUser) ++user;
  }
  // The limit depends on the user's access: an administrator is held to a total over both stores,
  // while others are held to the number of presets in the user store, however many shared ones
  // exist.
  const bool room = HasAdminAccess(ctx) ? all < kPresetRoomAll : user < kPresetRoomUser;
  const HANDLE printer = GetSheetPrinterHandle(ctx);
  const bool noKey = IsSheetPerDocument(ctx) && printer && printer != INVALID_HANDLE_VALUE && IsPrinterKeyAbsent(printer);
  const bool allowed = IsSheetChangeAllowed(ctx);
  if (HWND save = GetDlgItem(page, kPresetSave)) EnableWindow(save, untitled && room && !noKey && allowed);
  if (HWND edit = GetDlgItem(page, kPresetEdit)) EnableWindow(edit, !noKey && allowed);
}

// The order matters: filling empties the combo and drops its selection, selecting restores it or
// adds "Untitled", and the button states are then read from that selection. A page without the
// combo is left untouched.
void RefillBar(HWND page, const void* ctx) {
  HWND combo = GetDlgItem(page, kPresetCombo);
  if (!combo) return;
  PresetList* list = SheetPresetList(ctx);
  FillPresetCombo(combo, list);
  SelectPresetInCombo(combo, list);
  UpdatePresetButtons(page, ctx);
}

// Builds the notification a property sheet sends on activation, with the sheet as its sender. It
// is sent, not posted, so the page has finished refreshing by the time this returns.
void SendSetActive(HWND page) {
  NMHDR hdr{};
  hdr.hwndFrom = GetParent(page);
  hdr.code = static_cast<UINT>(PSN_SETACTIVE);
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
}

// Applies the preset picked in the combo, then has the page refresh itself through PSN_SETACTIVE.
// The refresh runs even when nothing was taken; RefillBar then selects the list's own pSelected
// again, so a refused pick does not stay on show.
void ApplyChosenPreset(HWND page, const void* ctx) {
  PresetList* list = SheetPresetList(ctx);
  HWND combo = GetDlgItem(page, kPresetCombo);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (list && combo && s) {
    // Positions past the list ("Untitled") choose nothing.
    PresetRecord* r = RecordAt(list, SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // A preset whose body does not decode is not taken: the settings and the
    // selection stay as they were.
    if (r) {
      // The trial decode writes to a copy of the settings on the heap. The live settings are
      // changed only by ApplyPreset below, after the record has proved readable.
      auto probe = std::make_unique<OEMDEV>(*s);
      const HANDLE printer = GetSheetPrinterHandle(ctx);
      const BYTE* ui = GetSheetUiState(ctx);
      DecodedPreset* decoded = DecodePresetRecord(printer == INVALID_HANDLE_VALUE ? nullptr : printer, r, probe.get(),
                                                  ui ? ui + sheet::kUiFixSetting : nullptr);
      if (!decoded || !IsPresetBodyReadable(r)) r = nullptr;
      FreeDecodedPreset(decoded);
    }
    if (r) {
      list->pSelected = r;
      ApplyPreset(r, ctx);
      if (GetSheetKind(ctx) == SheetKind::PsDocument) RefreshSettingsSummary(page, ctx);
      DoConstraints(0, page, nullptr, 0, -1);
      // Runs after DoConstraints, so the zoom is fitted to the settings the rules have left. A
      // result of 0 or less is taken as "no fit" and the scale stays as it was.
      if (!r->Header.Category[0] && s->bScaleAuto) {
        const int fit = ComputeFitZoom(GetSheetPublicDevmode(ctx), s, nullptr, nullptr);
        if (fit > 0) s->nScale = static_cast<decltype(s->nScale)>(fit);
      }
      NotifyPageChanged(page, ctx);
    }
  }
  SendSetActive(page);
  InvalidateRect(page, nullptr, TRUE);
}

// Runs one of the preset dialogs with the sheet context as its parameter. The preview snapshot is
// on while the modal dialog is up and is switched off again whatever the dialog returns.
INT32 RunPresetDialog(HWND page, const void* ctx, INT32 templateId, DLGPROC proc) {
  SetSheetPreviewSnapshot(ctx, TRUE);
  const INT32 result = MyDialogBox(g_hDlgResInst, page, templateId, proc, reinterpret_cast<LPARAM>(ctx));
  SetSheetPreviewSnapshot(ctx, FALSE);
  return result;
}

void SaveButton(HWND page, const void* ctx) {
  // The page's current values must stand before they become a preset; the
  // My Tab page sees from its context's flags that the preset bar asks.
  auto* myTab = reinterpret_cast<mytab::Context*>(MyTabContextOf(ctx));
  if (myTab) myTab->flags |= mytab::kFlagPresetAsks;
  // Clears the result first, because it is read back after the kill-active message. A nonzero
  // value left by an earlier message would look like a refusal and the save would silently stop.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  NMHDR hdr{};
  hdr.hwndFrom = GetParent(page);
  hdr.code = static_cast<UINT>(PSN_KILLACTIVE);
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
  const LONG_PTR refused = GetWindowLongPtrW(page, DWLP_MSGRESULT);
  // The flag is lowered before the refusal is looked at, so the early return can't leave My Tab
  // believing that the preset bar is still asking.
  if (myTab) myTab->flags &= ~mytab::kFlagPresetAsks;
  if (refused) return;
  const INT32 templateId = g_pModelTable && g_pModelTable->nEasySetDlgType == 2 ? kSaveRestoreTemplate : kSaveTemplate;
  if (RunPresetDialog(page, ctx, templateId, SaveEasySetDlgProc) == IDOK) {
    SetPresetStateFromSelection(page, ctx);
    RefillBar(page, ctx);
    if (HWND combo = GetDlgItem(page, kPresetCombo)) SetFocus(combo);
  }
  // Reached after a cancelled dialog too, so the constraint pass and the staple and punch names
  // are refreshed on either outcome.
  DoConstraints(0, page, nullptr, 0, -1);
  CallSetStaplePunchNamesByBinding(page, ctx);
}

// Unlike SaveButton, this sends no kill-active first, so an invalid entry on the page does not
// keep the dialog from opening. After OK the settings take the list's selection before the current
// preset is looked up and the combo refilled.
void EditButton(HWND page, const void* ctx) {
  if (RunPresetDialog(page, ctx, kEditTemplate, EditEasySetDlgProc) == IDOK) {
    SetPresetStateFromSelection(page, ctx);
    SelectCurrentPreset(ctx, SheetPresetList(ctx), FALSE);
    RefillBar(page, ctx);
  }
  DoConstraints(0, page, nullptr, 0, -1);
  CallSetStaplePunchNamesByBinding(page, ctx);
  InvalidateRect(page, nullptr, TRUE);
}

// ---- The comment tooltip of the open list.

void DestroyCommentTip(PresetList* list) {
  if (list->hTip) DestroyWindow(list->hTip);
  list->hTip = nullptr;
}

// Polls the open list and shows the highlighted preset's comment beside it. "Untitled", an empty
// comment or no selection destroys the tooltip. A scroll moves the tip without changing the
// selection, so the position is set on every tick, but the text only when the selection changed.
void CALLBACK CommentTipTimerProc(HWND page, UINT, UINT_PTR, DWORD) {
  PresetList* list = SheetPresetList(page::PageContext(page));
  HWND combo = list ? list->hTipCombo : nullptr;
  if (!combo) return;
  const LRESULT selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const bool changed = selection != list->nTipLast;
  list->nTipLast = static_cast<INT32>(selection);
  const LRESULT data = selection >= 0 ? SendMessageW(combo, CB_GETITEMDATA, WPARAM(selection), 0) : 0;
  const auto* r = data && data != CB_ERR ? reinterpret_cast<const PresetRecord*>(data) : nullptr;
  static WCHAR comment[257];
  std::memset(comment, 0, sizeof comment);
  // Takes at most 255 characters into a zeroed buffer of 257, so the text is terminated. Clearing
  // the static buffer first also keeps the previous preset's comment from showing for an item
  // without a record.
  if (r) std::memcpy(comment, r->Header.szComment, 255 * sizeof(WCHAR));
  if (!comment[0]) return DestroyCommentTip(list);
  // The item's top in the open list: the list's top (the combo's bottom when
  // no list window is found) plus the items above the selection.
  RECT combos{};
  GetWindowRect(combo, &combos);
  int listTop = combos.bottom, listBottom = combos.bottom;
  HWND dropped = FindWindowExW(nullptr, nullptr, u"ComboLBox", nullptr);
  RECT lr{};
  if (dropped && GetWindowRect(dropped, &lr)) listTop = lr.top, listBottom = lr.bottom;
  const LRESULT top = std::max<LRESULT>(0, SendMessageW(combo, CB_GETTOPINDEX, 0, 0));
  int y = listTop;
  // Adds the heights of the items between the first visible one and the selection. With the list's
  // top at 200, top index 2, selection 4 and items 18 high, the tip goes to 200 + 18 + 18 = 236.
  for (LRESULT i = top; i < selection; ++i) y += static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, WPARAM(i), 0));
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = page;
  tool.lpszText = comment;
  if (!list->hTip) {
    list->hTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, page, nullptr, g_hInstance, nullptr);
    if (!list->hTip) return;
    SendMessageW(list->hTip, TTM_SETMAXTIPWIDTH, 0, 1024);
    SendMessageW(list->hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else if (changed) {
    SendMessageW(list->hTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // A selection scrolled out above or below the list hides the tip without destroying it, so it
  // can come back on a later tick. With no list window found there is no bottom edge to test.
  const bool visible = selection >= top && (!dropped || y < listBottom);
  if (visible) {
    SendMessageW(list->hTip, TTM_TRACKPOSITION, 0, MAKELPARAM(dropped ? lr.right : combos.right, y));
    SendMessageW(list->hTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  } else {
    SendMessageW(list->hTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }
}

void CommentTipCommand(HWND page, const void* ctx, WORD code, HWND combo) {
  PresetList* list = SheetPresetList(ctx);
  if (!list) return;
  switch (code) {
    case CBN_DROPDOWN:
      // -1 matches no real item, so the first tick after opening counts as a change.
      list->nTipLast = -1;
      list->hTipCombo = combo;
      // The timer id is built from the tick count and differs between openings, so SetTimer would
      // not replace an earlier timer. It has to be stopped here or it would go on running beside
      // the new one.
      if (list->nTipTimer) KillTimer(page, list->nTipTimer);
      list->nTipTimer = SetTimer(page, kPresetCombo + GetTickCount(), kTipPeriodMs, CommentTipTimerProc);
      break;
    case CBN_CLOSEUP:
      DestroyCommentTip(list);
      if (list->nTipTimer) KillTimer(page, list->nTipTimer);
      list->nTipTimer = 0;
      // A timer message already in the queue survives KillTimer. With the combo cleared, such a
      // late tick returns at once and does not bring the tooltip back.
      list->hTipCombo = nullptr;
      break;
    default:
      break;
  }
}

// The list belongs to the sheet, not to one page. The first page destroyed frees it and clears the
// pointer, and the pages after it return early. The timer goes before the list because its
// callback reads the list.
void DestroyBar(HWND page, const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  PresetList* list = SheetPresetList(ctx);
  if (!ui || !list) return;
  DestroyCommentTip(list);
  if (list->nTipTimer) KillTimer(page, list->nTipTimer);
  FreeLoadedLists(ui, list->dwLoadedLists);
  FreePresetList(list);
  delete list;
  StoreField<PresetList*>(ui, sheet::kUiPresetList, nullptr);
}

void InitBar(HWND page, const void* ctx) {
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return;
  const DWORD before = HeldLists(ctx, ui);
  LoadSheetLists(ctx);
  // Keeps just the bits that loading added: if bit 0 was held before and bits 0 to 2 are held now,
  // bits 1 and 2 are recorded. Lists already in the sheet are thereby never freed by the bar.
  const DWORD loaded = HeldLists(ctx, ui) & ~before;
  PresetList* list = SheetPresetList(ctx);
  if (!list) {
    // Taking the preset the settings name brings them in line with the
    // sheet's lists; a change it brings is a change of the sheet.
    const OEMDEV* s = GetSheetDocSettings(ctx);
    const auto before = s ? std::make_unique<OEMDEV>(*s) : nullptr;
    list = LoadAllPresets(ctx);
    // Posted: the sheet takes notices from a page once the page is created.
    if (s && std::memcmp(before.get(), s, sizeof *s) != 0)
      PostMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    if (!list) {
      // No list: what was loaded is freed with the page.
      FreeLoadedLists(ui, loaded);
      return;
    }
    StoreField<PresetList*>(ui, sheet::kUiPresetList, list);
  }
  // Adds to the mask instead of replacing it, because a later page may find the preset list
  // already made and still have loaded lists of its own.
  list->dwLoadedLists |= loaded;
}

// Masked blit of frame `row` of a 16-pixel strip.
void DrawStripFrame(HDC dc, int image, int mask, int row, int x, int y) {
  HBITMAP img = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(image));
  HBITMAP msk = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(mask));
  if (img && msk) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, msk);
    BitBlt(dc, x, y, kIconSize, kIconSize, mem, 0, row * kIconSize, SRCAND);
    SelectObject(mem, img);
    BitBlt(dc, x, y, kIconSize, kIconSize, mem, 0, row * kIconSize, SRCINVERT);
    // The original bitmap goes back into the memory DC before the deletes below, since a bitmap
    // still selected into a DC can't be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
}

}  // namespace

PresetList* SheetPresetList(const void* ctx) {
  const BYTE* ui = ctx ? GetSheetUiState(ctx) : nullptr;
  return ui ? LoadField<PresetList*>(ui, sheet::kUiPresetList) : nullptr;
}

void PresetBarProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitBar(page, reinterpret_cast<const void*>(lParam));
  const void* ctx = page::PageContext(page);
  if (!ctx) return;
  switch (message) {
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (!hdr) return;
      PresetList* list = SheetPresetList(ctx);
      if (hdr->code == static_cast<UINT>(PSN_SETACTIVE) && GetDlgItem(page, kPresetCombo)) {
        RefillBar(page, ctx);
        if (OEMDEV* s = GetSheetDocSettings(ctx)) NormalizePunchNum(s);
      } else if (hdr->code == static_cast<UINT>(PSN_APPLY) && list) {
        // The first page to see the apply saves, on this and every later apply.
        if (!list->hApplyOwner || !IsWindow(list->hApplyOwner)) list->hApplyOwner = page;
        if (list->hApplyOwner != page) return;
        const Names n = NamesOf(ctx);
        SavePresetOrder(list, g_szVendorName, n.printer, n.driver);
        SaveSheetLists(ctx);
      }
      return;
    }
    case WM_DESTROY:
      return DestroyBar(page, ctx);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->CtlID == UINT(kPresetCombo))
        DrawPresetItem(item, item->itemID == UINT(-1) ? nullptr : reinterpret_cast<const PresetRecord*>(item->itemData));
      return;
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kPresetCombo) {
        if (code == CBN_SELENDOK) {
          // The list's drop guard learns of the choice first, so that the
          // refresh the preset brings does not put the old selection back.
          ComboDropGuard(page, wParam, lParam);
          return ApplyChosenPreset(page, ctx);
        }
        return CommentTipCommand(page, ctx, code, reinterpret_cast<HWND>(lParam));
      }
      if (code != BN_CLICKED) return;
      if (id == kPresetSave) return SaveButton(page, ctx);
      if (id == kPresetEdit) return EditButton(page, ctx);
      return;
    }
    default:
      return;
  }
}

// Called after a control has changed a setting, so that the bar shows whether the settings still
// belong to a preset. It returns 0 on every path, with or without a preset list.
int MarkPresetChanged(HWND page, OEMDEV* s) {
  const void* ctx = page::PageContext(page);
  PresetList* list = SheetPresetList(ctx);
  if (!ctx || !list || !s) return 0;
  // A My Tab child page acts on the My Tab page, its parent.
  HWND target = page;
  if (const BYTE* myTab = MyTabContextOf(ctx); myTab && LoadField<DWORD>(myTab, 0) == mytab::kMagic)
    target = GetParent(page);
  MarkPresetListChanged(list, s);
  if (HWND combo = GetDlgItem(target, kPresetCombo)) {
    SelectPresetInCombo(combo, list);
    UpdatePresetButtons(target, ctx);
  }
  return 0;
}

// Copies the list's selection into the settings as a state and a name. The default mark is tested
// before the store, so a default preset from the user store gets the default state. With no
// selection the name stays empty.
void SetPresetStateFromSelection(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const PresetList* list = SheetPresetList(ctx);
  if (!s || !list) return;
  const BYTE oldState = s->nPresetState;
  WCHAR oldName[32];
  std::memcpy(oldName, s->szPresetName, sizeof oldName);
  std::memset(s->szPresetName, 0, sizeof s->szPresetName);
  if (const PresetRecord* r = list->pSelected) {
    s->nPresetState = r->dwDefault                           ? kPresetStateDefault
                      : r->dwStoreKind == kPresetStoreUser ? kPresetStateUser
                                                            : kPresetStateShared;
    std::memcpy(s->szPresetName, r->Header.szName, 31 * sizeof(WCHAR));
  } else {
    s->nPresetState = kPresetStateChanged;
  }
  // The page is told only when state or name really differ, so choosing the same preset again does
  // not mark the sheet as changed.
  if (oldState != s->nPresetState || std::memcmp(oldName, s->szPresetName, sizeof oldName) != 0)
    NotifyPageChanged(page, ctx);
}

// ---- Icons.

INT32 GetPresetIconCount() {
  HBITMAP strip = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(kPresetIconImage));
  if (!strip) return 0;
  const UINT64 size = GetBitmapSize(strip);
  DeleteObject(strip);
  const INT32 w = static_cast<INT32>(size & 0xFFFFFFFF), h = static_cast<INT32>(size >> 32);
  // The longer side gives the count, so a strip 16 wide and 960 high holds 960 / 16 = 60 icons. A
  // missing bitmap gives 0, and the icon combo then stays empty.
  return std::max(w, h) / kIconSize;
}

// Icons 6, 7 and 32 to 43 need a model with stapling; 3 to 5 and 44 to 55 need one with punching.
// Other numbers from 0 up are offered. There is no upper bound here, so callers limit n by
// GetPresetIconCount.
bool IsPresetIconOffered(INT32 n) {
  const bool staple = g_pModelTable && g_pModelTable->bStaple;
  const bool punch = g_pModelTable && g_pModelTable->bHolePunch;
  if (n == 6 || n == 7 || (n >= 32 && n <= 43)) return staple;
  if ((n >= 3 && n <= 5) || (n >= 44 && n <= 55)) return punch;
  return n >= 0;
}

void FillPresetIconCombo(HWND combo) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const INT32 count = GetPresetIconCount();
  for (INT32 n = 0; n < count; ++n) {
    if (!IsPresetIconOffered(n)) continue;
    char text[16];
    // The three-digit text is the item's only record of its icon number; SelectedPresetIcon and
    // DrawPresetIconItem parse it back. The combo position can't stand in for it, because numbers
    // that are not offered leave gaps.
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(n));
    WCHAR wide[16] = {};
    for (int i = 0; text[i]; ++i) wide[i] = static_cast<WCHAR>(text[i]);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
  }
}

// Turns an icon number into its combo position by counting the offered icons below it. Without
// stapling and punching, 3 to 7 are missing, so icon 8 sits at position 3. A number that is not
// offered gives the last position, or -1 when none is offered.
INT32 PresetIconComboPosition(INT32 n) {
  const INT32 count = GetPresetIconCount();
  INT32 offered = 0;
  for (INT32 i = 0; i < count; ++i)
    if (IsPresetIconOffered(i)) ++offered;
  if (n < 0 || n >= count || !IsPresetIconOffered(n)) return offered - 1;
  INT32 below = 0;
  for (INT32 i = 0; i < n; ++i)
    if (IsPresetIconOffered(i)) ++below;
  return below;
}

// Returns -1 for no selection, for an empty or overlong text and for any character that is not a
// digit; "044" gives 44.
INT32 SelectedPresetIcon(HWND combo) {
  const LRESULT sel = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
  if (sel < 0) return -1;
  WCHAR text[16] = {};
  if (SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0) >= 15) return -1;
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
  INT32 n = 0;
  for (int i = 0; text[i]; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return -1;
    n = n * 10 + (text[i] - u'0');
  }
  return text[0] ? n : -1;
}

void DrawPresetItem(const DRAWITEMSTRUCT* item, const PresetRecord* record) {
  if (!item) return;
  const bool isCombo = item->CtlType == ODT_COMBOBOX, isList = item->CtlType == ODT_LISTBOX;
  if (item->itemID != UINT(-1) && (isCombo || isList) &&
      (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT)) {
    FillItemBackground(item);
    HDC dc = item->hDC;
    const RECT& rc = item->rcItem;
    const int x = rc.left + LOWORD(GetDialogBaseUnits()) / 2;
    // Centres the 16-pixel icons in the row: in a row 20 high they start 2 pixels down.
    const int y = rc.top + (rc.bottom - rc.top - kIconSize) / 2;
    const bool iconShown = record && record->Header.wIconShown;
    if (record) {
      DrawStripFrame(dc, kPresetMarkImage, kPresetMarkMask, record->dwStoreKind == kPresetStoreUser ? 1 : 0, x, y);
      if (iconShown) DrawStripFrame(dc, kPresetIconImage, kPresetIconMask, record->Header.wIconNumber, x + kIconStep, y);
    }
    WCHAR text[260] = {};
    if (record) {
      std::memcpy(text, record->Header.szName, 31 * sizeof(WCHAR));
    } else if (isCombo) {
      if (SendMessageW(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0) < 259)
        SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
    } else if (SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0) < 259) {
      SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
    }
    RECT tr = rc;
    if (item->itemState & ODS_COMBOBOXEDIT) {
      // The selection field: after the icon, after the marker, or at the
      // left edge for "Untitled".
      tr.left = iconShown ? x + kIconStep + kIconSize + 2 : record ? x + kIconSize + 2 : rc.left + 2;
    } else {
      // In the open list the name starts at one column whether or not an icon is shown, so names
      // line up. With x at 4 that is 4 + 18 + 16 + 2 = 40. The selection field closes the gap: a
      // preset without an icon starts at 22 there.
      tr.left = x + kIconStep + kIconSize + 2;
    }
    const int colour = (item->itemState & ODS_SELECTED)   ? COLOR_HIGHLIGHTTEXT
                       : (item->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                                          : COLOR_WINDOWTEXT;
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(colour));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
  }
  // Kept outside the block above, so a pure focus change redraws just the rectangle, and an empty
  // control (item -1) can still show its focus.
  if (item->itemAction == ODA_FOCUS || (item->itemState & ODS_FOCUS)) DrawItemFocusRect(item);
}

// The background is painted before the text is parsed, so an item whose text is too long or not a
// number appears as an empty row, not as leftover pixels.
void DrawPresetIconItem(const DRAWITEMSTRUCT* item) {
  if (!item || item->itemID == UINT(-1)) return;
  if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) return;
  FillItemBackground(item);
  WCHAR text[16] = {};
  if (SendMessageW(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0) >= 15) return;
  SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  INT32 n = 0;
  for (int i = 0; text[i]; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return;
    n = n * 10 + (text[i] - u'0');
  }
  const RECT& rc = item->rcItem;
  DrawStripFrame(item->hDC, kPresetIconImage, kPresetIconMask, n, (rc.left + rc.right - kIconSize) / 2,
                 (rc.top + rc.bottom - kIconSize) / 2);
}
