#include "constraints/hints.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/stop_icons.h"
#include "model/library_state.h"
#include "oemdev.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "settings/sheet_context.h"

namespace {

// The dialogs with a hint pane: the My Tab copies of the pages first.
constexpr INT32 kHintDialogs[kHintListRows] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 100, 101, 110,
                                                113, 104, 105, 161, 156, 157, 199, 132, 2171, 163, 137, 139,
                                                153, 127, 126, 2524, 158, 160, 159, 115, 168, 187, 151};

constexpr WORD kHintBitmap = 410, kHintMask = 411;
constexpr size_t kFixedHintUnits = 290;
constexpr size_t kFixedHintUnits199 = 350;

HintListRow MakeRow(INT32 id) { return HintListRow{id, 0, nullptr, 0, nullptr}; }

const WCHAR* Hint(INT32 n) {
  const WCHAR* m = GetModelMessage(kHintStr, n);
  return m ? m : u"";
}

SIZE BitmapSize(WORD id) {
  SIZE s{};
  HBITMAP b = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(id));
  if (!b) return s;
  BITMAP bm{};
  if (GetObjectW(b, sizeof(bm), &bm)) s = SIZE{bm.bmWidth, bm.bmHeight};
  DeleteObject(b);
  return s;
}

void MoveTo(HWND dialog, int id, const RECT& rc) {
  HWND w = PassDlgItem(dialog, id);
  if (w) MoveWindow(w, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

// The template id a dialog's hint request is listed under.
INT32 HintListId(INT32 templateId) {
  switch (templateId) {
    case 2286:
    case 2287: return 126;
    case 2225: return 115;
    case 2516:
    case 2517: return g_pModelTable && g_pModelTable->nPrinterOverlayMgrType == 2 ? 194 : 127;
    default: return templateId;
  }
}

HintListRow* FindHintRow(INT32 id) {
  for (HintListRow* r = HintListTable; r->nDialogId != 0; ++r)
    if (r->nDialogId == id) return r;
  return nullptr;
}

// Appends message n of the hint table, bounded by capacity; true when the
// message had text.
bool AppendHint(LPWSTR text, size_t capacity, INT32 n, bool unlessEmpty) {
  const WCHAR* m = Hint(n);
  if (unlessEmpty && !m[0]) return false;
  AppendTextLineBounded(text, capacity, m);
  return true;
}

}  // namespace

HintListRow HintListTable[kHintListRows + 1];

void AllocHintBuffers() {
  for (int i = 0; i < kHintListRows; ++i) {
    HintListRow& r = HintListTable[i];
    r = MakeRow(kHintDialogs[i]);
    r.hMessages = GlobalAlloc(GHND, kHintNumbersPerRow * sizeof(INT32));
    r.hLayout = GlobalAlloc(GHND, sizeof(HintPaneLayout));
  }
  HintListTable[kHintListRows] = HintListRow{};
}

void FreeHintBuffers() {
  for (HintListRow* r = HintListTable; r->nDialogId != 0; ++r) {
    if (r->hMessages) GlobalFree(r->hMessages);
    if (r->hLayout) GlobalFree(r->hLayout);
    r->hMessages = r->hLayout = nullptr;
    r->bHasHints = r->nCount = 0;
  }
}

void ClearHintLists() {
  for (HintListRow* r = HintListTable; r->nDialogId != 0; ++r) r->bHasHints = r->nCount = 0;
}

void AddDialogHint(INT32 dialogId, INT32 hint) {
  if (dialogId == 0) return;
  for (HintListRow* r = HintListTable; r->nDialogId != 0; ++r) {
    if (r->nDialogId != dialogId || !r->hMessages) continue;
    auto* list = static_cast<INT32*>(GlobalLock(r->hMessages));
    if (!list) continue;
    r->bHasHints = 1;
    const INT32 n = std::clamp(r->nCount, 0, kHintNumbersPerRow);
    if (n < kHintNumbersPerRow && std::find(list, list + n, hint) == list + n) {
      list[n] = hint;
      r->nCount = n + 1;
    }
    GlobalUnlock(r->hMessages);
  }
}

HintPaneLayout* FindHintLayout(INT32 templateId) {
  for (HintListRow* r = HintListTable; r->nDialogId != 0; ++r) {
    if (r->nDialogId != templateId || !r->hLayout) continue;
    // Movable blocks of our heap never move: the lock answers the same address.
    auto* l = static_cast<HintPaneLayout*>(GlobalLock(r->hLayout));
    GlobalUnlock(r->hLayout);
    return l;
  }
  return nullptr;
}

void GetCtrlRectInParent(HWND control, RECT* rect) {
  if (!rect) return;
  *rect = RECT{};
  if (!control) return;
  GetClientRect(control, rect);
  MapWindowPoints(control, GetParent(control), reinterpret_cast<POINT*>(rect), 2);
}

void MeasureHintPane(HWND dialog, HintPaneLayout* layout) {
  if (!layout) return;
  GetCtrlRectInParent(PassDlgItem(dialog, 1016), &layout->rcText);
  RECT icon{};
  GetCtrlRectInParent(PassDlgItem(dialog, 1015), &icon);
  // The icon grows about its centre to at least the light bulb's size.
  const SIZE bmp = BitmapSize(kHintBitmap);
  const LONG w = icon.right - icon.left, h = icon.bottom - icon.top;
  const LONG cx = icon.left + w / 2, cy = icon.top + h / 2;
  const LONG hw = std::max(w, bmp.cx) / 2, hh = std::max(h, bmp.cy) / 2;
  layout->rcIcon = RECT{cx - hw, cy - hh, cx + hw, cy + hh};
  layout->bMeasured = 1;
}

namespace {
HintPaneLayout* MeasuredLayout(HWND dialog, INT32 templateId) {
  HintPaneLayout* l = FindHintLayout(templateId);
  if (l && !l->bMeasured) MeasureHintPane(dialog, l);
  return l;
}
}  // namespace

void ShowHintPane(HWND dialog, INT32 templateId) {
  const HintPaneLayout* l = MeasuredLayout(dialog, templateId);
  if (!l) return;
  MoveTo(dialog, 1016, l->rcText);
  MoveTo(dialog, 1015, l->rcIcon);
}

void HideHintPane(HWND dialog, INT32 templateId) {
  if (!MeasuredLayout(dialog, templateId)) return;
  MoveTo(dialog, 1016, RECT{});
  MoveTo(dialog, 1015, RECT{});
}

void SetHintText(HWND dialog, int controlId, LPCWSTR text) {
  std::u16string work(kHintTextUnits, u'\0');
  if (text) lstrcpynW(work.data(), text, static_cast<int>(kHintTextUnits));
  for (size_t i = 0; i + 1 < work.size() && work[i]; ++i)
    if (work[i] == u'\\' && work[i + 1] == u'n') {
      work[i] = u'\r';
      work[i + 1] = u'\n';
      ++i;
    }
  SetDlgItemTextW(dialog, controlId, work.c_str());
}

int BuildDialogHintText(HWND dialog, const void* page, INT32 templateId, LPWSTR text) {
  if (!text) return 0;
  const size_t cap = templateId == 199 ? kFixedHintUnits199 : kFixedHintUnits;
  const OEMDEV* s = GetSheetDocSettings(page);
  switch (templateId) {
    case 101:
      if (!s || s->nDuplex != 3) return 0;
      return AppendHint(text, cap, 75, false);
    case 102:
    case 156:
    case 177:
    case 207: return AppendHint(text, cap, 304, true);
    case 104: return AppendHint(text, cap, 150, false);
    case 112:
      if (!s || !s->bNup || !(s->bFrontCover || s->bBackCover)) return 0;
      return AppendHint(text, cap, 130, false);
    case 151: {
      const SheetKind k = GetSheetKind(page);
      bool any = false;
      if (k == SheetKind::PsDocument || k == SheetKind::PsPrinter) any = AppendHint(text, cap, 13, false);
      return (AppendHint(text, cap, 306, true) || any) ? 1 : 0;
    }
    case 157:
    case 208: {
      // Secure print fixed by the model and by the printer, without the
      // user-settings popup.
      const DevOptionArea* dev = GetSheetDevOptions(page);
      if (!g_pModelTable || g_pModelTable->nFixSecurePrint != 1 || !dev || !dev->FixSecurePrint ||
          dev->PopupUserSettingDlg)
        return 0;
      return AppendHint(text, cap, 285, true);
    }
    case 199:
      AppendHint(text, cap, 54, false);
      AppendHint(text, cap, 55, false);
      return 1;
    default: (void)dialog; return 0;
  }
}

void DispHint(HWND dialog, const void* page, INT32 templateId, BOOL myTabCheck) {
  if (!dialog) return;
  // The live My Tab page (its context's magic set) shows no hints of its own.
  if (myTabCheck) {
    const BYTE* ui = GetSheetUiState(page);
    const BYTE* myTab = nullptr;
    if (ui) std::memcpy(&myTab, ui + sheet::kUiMyTabContext, sizeof(myTab));
    DWORD magic = 0;
    if (myTab) std::memcpy(&magic, myTab, sizeof(magic));
    if (magic != 0) return;
  }
  WCHAR text[kHintTextUnits] = {};
  const int fixed = BuildDialogHintText(dialog, page, templateId, text);
  const INT32 id = HintListId(templateId);
  HintListRow* row = FindHintRow(id);
  if (row && row->bHasHints && row->hMessages) {
    const auto* list = static_cast<const INT32*>(GlobalLock(row->hMessages));
    const INT32 n = std::clamp(row->nCount, 0, kHintNumbersPerRow);
    for (INT32 i = 0; list && i < n && list[i] != 0; ++i) AppendTextLineBounded(text, kHintTextUnits, Hint(list[i]));
    GlobalUnlock(row->hMessages);
    ShowHintPane(dialog, id);
    SetHintText(dialog, 1016, text);
  } else if (!fixed) {
    HideHintPane(dialog, id);
  } else {
    if (templateId == 132) SetHintText(dialog, 2229, Hint(55));
    ShowHintPane(dialog, id);
    SetHintText(dialog, 1016, text);
  }
}

void DrawHintIcon(HWND dialog, const DRAWITEMSTRUCT* draw) {
  if (!dialog || !draw) return;
  HWND control = PassDlgItem(dialog, 1015);
  HBITMAP img = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(kHintBitmap));
  HBITMAP msk = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(kHintMask));
  HDC dc = draw->hDC ? draw->hDC : (control ? GetDC(control) : nullptr);
  if (dc && img && msk) {
    BITMAP bm{};
    GetObjectW(img, sizeof(bm), &bm);
    const RECT& rc = draw->rcItem;
    const int x = rc.left + (rc.right - rc.left) / 2 - bm.bmWidth / 2;
    const int y = rc.top + (rc.bottom - rc.top) / 2 - bm.bmHeight / 2;
    HDC mem = CreateCompatibleDC(dc);
    if (mem) {
      HGDIOBJ old = SelectObject(mem, msk);
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCAND);
      SelectObject(mem, img);
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCINVERT);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  }
  if (dc && !draw->hDC) ReleaseDC(control, dc);
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
}

void AddToolTip(HWND owner, HWND tooltip, LPWSTR text, const RECT* rect) {
  if (!tooltip || !text) return;
  ExpandLineBreaks(text);
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.uFlags = TTF_SUBCLASS;
  ti.hwnd = owner;
  ti.uId = 0;
  if (rect) ti.rect = *rect;
  ti.lpszText = text;
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 1024);
  SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
  SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

void AddToolChipTip(HWND owner, HWND tooltip, INT32 n) {
  if (!tooltip || n == -1) return;
  const WCHAR* m = GetModelMessage(kToolChipStr, n);
  if (!m) return;
  std::u16string text = m;
  RECT rc{};
  GetClientRect(owner, &rc);
  AddToolTip(owner, tooltip, text.data(), &rc);
}

void ScreenToClientRect(HWND window, RECT* rect) {
  if (!rect) return;
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ScreenToClient(window, &a);
  ScreenToClient(window, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

// Tab tooltips.

TabTipRow TabTipTable[kTabTipRows + 1] = {
    {"Property_MT1", "Prop_MyTab1", {}, "Tab_Prop_MyTab", {}},
    {"Property_1", "Prop_Basic", {}, "Tab_Prop_Basic", {}},
    {"Property_2", "Prop_Layout", {}, "Tab_Prop_Layout", {}},
    {"Property_12", "Prop_Finisher", {}, "Tab_Prop_FinishingPage", {}},
    {"Property_3", "Prop_CoverPage", {}, "Tab_Prop_CoverPage", {}},
    {"Property_4", "Prop_WatermarksForms", {}, "Tab_Prop_WatermarksForms", {}},
    {"Property_6", "Prop_Quality", {}, "Tab_Prop_Quality", {}},
    {"Property_Other", "Prop_Other", {}, "Tab_Prop_Other", {}},
    {"Property_13", "Prop_Initialize", {}, "Tab_Prop_Initialize", {}},
    {},
};

void ResetTabTipTexts() {
  for (TabTipRow* r = TabTipTable; r->szTextsTable[0]; ++r) {
    std::memset(r->szCaption, 0, sizeof(r->szCaption));
    std::memset(r->szTip, 0, sizeof(r->szTip));
  }
}

void LoadTabTipTexts(ModelDataFile* f) {
  if (!f) return;
  for (TabTipRow* r = TabTipTable; r->szTextsTable[0]; ++r) {
    WalkModelTableChain(f, r->szTextsTable, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
      CHAR k[32] = {};
      lstrcpynA(k, key, sizeof(k));  // compared over at most 31 characters
      if (!ModelNameEquals(k, r->szCaptionKey)) return true;
      std::memset(r->szCaption, 0, sizeof(r->szCaption));
      ReadModelDataWideString(f, e.dwValue16, r->szCaption, kTabCaptionUnits);
      return false;
    });
  }
  for (TabTipRow* r = TabTipTable; r->szTextsTable[0]; ++r) {
    std::memset(r->szTip, 0, sizeof(r->szTip));
    WalkModelTableChain(f, r->szTipTable, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR) {
      WCHAR line[kMessageSlotUnits] = {};
      if (!ReadModelDataWideString(f, e.dwValue16, line, kMessageSlotUnits) || !line[0]) return true;
      std::u16string text = line;
      for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\\' && text[i + 1] == u'n') {
          text[i] = u'\r';
          text[i + 1] = u'\n';
          ++i;
        }
      AppendTextLineBounded(r->szTip, kTabTipUnits, text.c_str());
      return true;
    });
  }
}

void AddTabTooltips(HWND tab) {
  if (!tab) return;
  HWND tooltip = reinterpret_cast<HWND>(SendMessageW(tab, TCM_GETTOOLTIPS, 0, 0));
  if (!tooltip) return;
  const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT rc{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    WCHAR caption[257] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = 256;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    for (TabTipRow* r = TabTipTable; r->szTextsTable[0]; ++r) {
      if (std::u16string_view(r->szCaption) != std::u16string_view(caption)) continue;
      if (r->szTip[0]) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = tab;
        ti.uId = static_cast<UINT_PTR>(i);
        ti.rect = rc;
        ti.lpszText = r->szTip;
        SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
      break;
    }
  }
}

HWND GetSheetTabTooltips(HWND page) {
  HWND sheet = page ? GetParent(page) : nullptr;
  if (!sheet) return nullptr;
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  InitCommonControls();
  if (!tab) return nullptr;
  HWND existing = reinterpret_cast<HWND>(SendMessageW(tab, TCM_GETTOOLTIPS, 0, 0));
  if (existing) return existing;
  HWND tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, sheet, nullptr, g_hImgResInst, nullptr);
  if (!tooltip) return nullptr;
  SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
  SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 1024);
  SendMessageW(tab, TCM_SETTOOLTIPS, reinterpret_cast<WPARAM>(tooltip), 0);
  AddTabTooltips(tab);
  return tooltip;
}

// Exports bound by name by the device-dependent library.

ZEMRA_EXPORT void DispHintControl(HWND dialog, void* page, INT32 templateId) { DispHint(dialog, page, templateId, TRUE); }

ZEMRA_EXPORT void StoreStopIconRectExp(HWND dialog) { StoreStopIconRect(dialog, StopIconTable); }

ZEMRA_EXPORT HWND CreateToolWnd(HWND dialog) {
  CreateToolWindows(dialog);
  return CreateTooltipWindow(dialog);
}

ZEMRA_EXPORT void ReqDrawStopInfoIconExp(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw) {
  ReqDrawStopInfoIcon(dialog, controlId, draw, StopIconTable);
}
