#include "constraints/stop_icons.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_eval.h"
#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"

namespace {

enum IconPair : WORD { kStop, kInfo, kUp, kDown };
constexpr WORD kPairBitmaps[4][2] = {{198, 199}, {202, 203}, {403, 404}, {405, 406}};

struct IconId {
  INT32 id;
  IconPair pair;
};

// Every icon control of the pages and dialogs, in table order, with the
// bitmap pair it draws.
constexpr IconId kIconIds[kStopIconRows] = {
    {1115, kStop}, {1110, kStop}, {1108, kStop}, {1111, kStop}, {2242, kStop}, {1140, kStop}, {1195, kStop},
    {1196, kStop}, {2536, kInfo}, {2537, kInfo}, {1112, kStop}, {1125, kStop}, {1113, kStop}, {2211, kStop},
    {2212, kStop}, {2279, kInfo}, {3145, kStop}, {1407, kStop}, {1608, kStop}, {1399, kStop}, {1425, kStop},
    {3161, kStop}, {3162, kStop}, {3163, kStop}, {3164, kStop}, {1891, kStop}, {1217, kStop}, {1151, kStop},
    {1152, kStop}, {1153, kStop}, {2277, kStop}, {2278, kStop}, {2214, kStop}, {1154, kStop}, {1155, kStop},
    {2216, kStop}, {2547, kStop}, {2215, kStop}, {2217, kInfo}, {2218, kInfo}, {2219, kStop}, {2220, kStop},
    {2280, kStop}, {2221, kStop}, {2281, kStop}, {2282, kStop}, {1120, kStop}, {2222, kInfo}, {1219, kInfo},
    {1197, kInfo}, {1192, kInfo}, {1643, kStop}, {3259, kStop}, {3260, kStop}, {1117, kStop}, {1119, kStop},
    {1297, kStop}, {2213, kStop}, {1167, kStop}, {2257, kStop}, {2259, kStop}, {1168, kStop}, {2343, kStop},
    {2349, kStop}, {2351, kStop}, {2354, kStop}, {3159, kInfo}, {3160, kStop}, {2346, kStop}, {1503, kStop},
    {1402, kStop}, {1403, kStop}, {1601, kStop}, {1505, kStop}, {1508, kStop}, {1400, kStop}, {1401, kStop},
    {1594, kStop}, {1510, kStop}, {1512, kStop}, {1515, kStop}, {1518, kStop}, {1587, kStop}, {1521, kStop},
    {1482, kStop}, {1527, kStop}, {1629, kStop}, {1486, kStop}, {1530, kStop}, {1529, kStop}, {1640, kStop},
    {1464, kStop}, {1881, kStop}, {2501, kInfo}, {1548, kStop}, {1927, kInfo}, {1929, kUp}, {2194, kInfo},
    {2192, kInfo}, {2193, kInfo}, {2191, kInfo}, {2195, kInfo}, {2196, kInfo}, {3261, kInfo}, {3176, kInfo},
    {3179, kInfo}, {3187, kStop}, {3198, kStop}, {3202, kInfo}, {3205, kInfo}, {3208, kInfo}, {3213, kStop},
    {3221, kStop}, {2340, kInfo}, {2197, kStop}, {2198, kStop}, {2199, kStop}, {2203, kStop}, {2204, kStop},
    {2205, kStop}, {2206, kStop}, {2210, kStop}, {2200, kInfo}, {2201, kInfo}, {2202, kInfo}, {2207, kInfo},
    {2208, kInfo}, {2303, kInfo}, {2209, kStop}, {1995, kInfo}, {2223, kStop}, {2224, kStop}, {2226, kDown},
    {2230, kStop}, {2231, kDown}, {2232, kDown}, {2233, kDown}, {2236, kInfo}, {2260, kInfo}, {2264, kInfo},
    {2262, kInfo}, {2528, kInfo}, {2591, kInfo}, {2596, kStop}, {2271, kInfo}, {2518, kInfo}, {2519, kInfo},
    {2520, kStop}, {2521, kInfo}, {2283, kInfo}, {2284, kInfo}, {2285, kStop}, {2317, kStop}, {2315, kStop},
    {2502, kStop}, {2503, kInfo}, {2513, kStop}, {2514, kStop}, {2515, kStop}, {2504, kStop}, {2523, kInfo},
    {2522, kStop}, {2532, kInfo}, {2533, kInfo}, {2534, kInfo}, {2535, kInfo}, {2584, kInfo}, {2586, kInfo},
    {2587, kInfo}, {2545, kInfo}, {2546, kInfo}, {2538, kUp}, {2539, kStop}, {2540, kStop}, {2541, kStop},
    {2542, kStop}, {2543, kStop}, {2544, kStop}, {2558, kStop}, {2563, kStop}, {2571, kStop}, {2572, kStop},
    {3105, kStop}, {1950, kStop}, {3283, kStop},
};

const WCHAR* ToolChip(INT32 n) {
  const WCHAR* m = GetModelMessage(kToolChipStr, n);
  return m ? m : u"";
}

// The control's window rectangle in the dialog's client coordinates.
RECT WindowRectInDialog(HWND dialog, HWND control) {
  RECT rc{};
  GetWindowRect(control, &rc);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void PlaceAndShow(HWND dialog, HWND icon, const RECT& rc, const DRAWITEMSTRUCT& draw, const StopIconRow& row) {
  MoveWindow(icon, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  EnableVisibleWindow(icon, TRUE);
  DrawStopIconBitmap(dialog, &draw, row);
}

void HideIcon(HWND icon) {
  MoveWindow(icon, 0, 0, 0, 0, TRUE);
  EnableWindow(icon, FALSE);
}

// The drawing context of an icon: a copy of the caller's, or one built for
// the control.
DRAWITEMSTRUCT DrawContext(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw) {
  if (draw) return *draw;
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_BUTTON;
  d.CtlID = static_cast<UINT>(controlId);
  d.hwndItem = PassDlgItem(dialog, controlId);
  if (d.hwndItem) GetClientRect(d.hwndItem, &d.rcItem);
  return d;
}

// Draws a bitmap pair masked at 0, 0 over the control's client area.
void DrawPair(HWND control, WORD image, WORD mask) {
  if (!control) return;
  HDC dc = GetDC(control);
  HBITMAP img = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(image));
  HBITMAP msk = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(mask));
  if (dc && img && msk) {
    RECT rc{};
    GetClientRect(control, &rc);
    HDC mem = CreateCompatibleDC(dc);
    if (mem) {
      HGDIOBJ old = SelectObject(mem, msk);
      BitBlt(dc, 0, 0, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, SRCAND);
      SelectObject(mem, img);
      BitBlt(dc, 0, 0, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, SRCINVERT);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
  if (dc) ReleaseDC(control, dc);
}

// Removes a line break that ends the text (a backslash-n pair or CR LF).
void DropEndingBreak(LPWSTR text) {
  const size_t n = std::char_traits<char16_t>::length(text);
  if (n < 2) return;
  if ((text[n - 2] == u'\\' && text[n - 1] == u'n') || (text[n - 2] == u'\r' && text[n - 1] == u'\n')) text[n - 2] = 0;
}

}  // namespace

StopIconRow StopIconTable[kStopIconRows + 1];

void ResetStopIconTable() {
  DestroyStopIconToolWindows();
  // Every field is cleared but the long text, which is only emptied: nothing
  // reads a text past its end.
  for (StopIconRow& r : StopIconTable) {
    std::memset(static_cast<void*>(&r), 0, offsetof(StopIconRow, szText));
    r.szText[0] = 0;
  }
  for (int i = 0; i < kStopIconRows; ++i) {
    StopIconTable[i].nControlId = kIconIds[i].id;
    StopIconTable[i].wImageBitmap = kPairBitmaps[kIconIds[i].pair][0];
    StopIconTable[i].wMaskBitmap = kPairBitmaps[kIconIds[i].pair][1];
  }
}

StopIconRow* FindStopIconRow(StopIconRow* table, INT32 controlId) {
  if (!table) return nullptr;
  for (StopIconRow* r = table; r->nControlId != 0; ++r)
    if (r->nControlId == controlId) return r;
  return nullptr;
}

void StoreStopIconRect(HWND dialog, StopIconRow* table) {
  if (!dialog || !table) return;
  for (StopIconRow* r = table; r->nControlId != 0; ++r) {
    HWND icon = PassDlgItem(dialog, r->nControlId);
    if (icon) r->rcPlace = WindowRectInDialog(dialog, icon);
  }
}

void ReqDrawStopInfoIcon(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw, StopIconRow* table) {
  if (!dialog || !table) return;
  const DRAWITEMSTRUCT d = DrawContext(dialog, controlId, draw);
  for (StopIconRow* r = table; r->nControlId != 0; ++r) {
    if (r->nControlId != static_cast<INT32>(d.CtlID)) continue;
    HWND icon = PassDlgItem(dialog, r->nControlId);
    if (!icon) continue;
    // The stored rectangle; the live My Tab page places its copies itself.
    if (r->bStop) PlaceAndShow(dialog, icon, r->rcPlace, d, *r);
    else HideIcon(icon);
  }
}

void DrawStopIconBitmap(HWND dialog, const DRAWITEMSTRUCT* draw, const StopIconRow& row) {
  if (!dialog || !draw) return;
  DrawPair(PassDlgItem(dialog, static_cast<int>(draw->CtlID)), row.wImageBitmap, row.wMaskBitmap);
}

BOOL IsCtrlNotStopped(HWND, INT32 controlId) {
  const StopIconRow* r = FindStopIconRow(StopIconTable, controlId);
  return r && r->bStop ? FALSE : TRUE;
}

BOOL GetCtrlRectInDialog(HWND dialog, INT32 controlId, RECT* rect) {
  HWND control = dialog ? PassDlgItem(dialog, controlId) : nullptr;
  if (!control || !rect) return FALSE;
  *rect = WindowRectInDialog(dialog, control);
  return TRUE;
}

void DrawStopIconAt(HWND dialog, INT32 controlId, const DRAWITEMSTRUCT* draw, const RECT* rect, BOOL show) {
  HWND icon = dialog ? PassDlgItem(dialog, controlId) : nullptr;
  if (!icon) return;
  if (!show || !rect) {
    HideIcon(icon);
    return;
  }
  (void)draw;
  MoveWindow(icon, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  EnableVisibleWindow(icon, TRUE);
  DrawPair(icon, kPairBitmaps[kStop][0], kPairBitmaps[kStop][1]);
}

HWND CreateTooltipWindow(HWND owner) {
  InitCommonControls();
  return CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, owner, nullptr, g_hImgResInst, nullptr);
}

namespace {
void RenewToolWindow(HWND dialog, StopIconRow& r) {
  HWND icon = PassDlgItem(dialog, r.nControlId);
  if (!icon) return;
  if (r.hToolTip) DestroyWindow(r.hToolTip);
  r.hToolTip = CreateTooltipWindow(icon);
}
}  // namespace

void CreateToolWindows(HWND dialog) {
  if (!dialog) return;
  for (StopIconRow* r = StopIconTable; r->nControlId != 0; ++r) RenewToolWindow(dialog, *r);
}

HWND RecreateToolWindow(HWND dialog, INT32 controlId) {
  StopIconRow* r = FindStopIconRow(StopIconTable, controlId);
  if (!r || !dialog || !PassDlgItem(dialog, controlId)) return nullptr;
  RenewToolWindow(dialog, *r);
  return r->hToolTip;
}

void DestroyStopIconToolWindows() {
  for (StopIconRow* r = StopIconTable; r->nControlId != 0; ++r) {
    if (r->hToolTip) DestroyWindow(r->hToolTip);
    r->hToolTip = nullptr;
  }
}

bool IsToolChipPresent(INT32 n) { return ToolChip(n)[0] != 0; }

void AppendStopTip(StopIconRow& row, INT32 n) { AppendTextLineBounded(row.szText, kStopTipUnits, ToolChip(n)); }

INT32 TipPrefixBit(INT32 n) {
  switch (n) {
    case 1: return kTipPrefix1;
    case 2: return kTipPrefix2;
    case 3: return kTipPrefix3;
    case 6: return kTipPrefix6;
    case 7: return kTipPrefix7;
    case 8: return kTipPrefix8;
    case 9: return kTipPrefix9;
    default: return 0;
  }
}

void PrefixStopTip(StopIconRow& row, INT32 n, bool newLine) {
  const INT32 bit = TipPrefixBit(n);
  if (row.nTextFlags & bit) return;
  if (newLine && row.szText[0]) AppendTextLineBounded(row.szText, kStopTipUnits, u"");
  AppendTextLineBounded(row.szText, kStopTipUnits, ToolChip(n));
  // The prefix ends in a line break of its own in the model data; dropping it
  // keeps the next message from leaving an empty line. Text other than a
  // line break is never cut.
  DropEndingBreak(row.szText);
  row.nTextFlags |= bit;
}

void ShowStopIconsAndTips(HWND dialog) {
  if (!dialog) return;
  for (StopIconRow* r = StopIconTable; r->nControlId != 0; ++r) {
    HWND icon = PassDlgItem(dialog, r->nControlId);
    if (!icon) continue;
    ReqDrawStopInfoIcon(dialog, r->nControlId, nullptr, StopIconTable);
    if (!r->hToolTip) continue;
    ExpandLineBreaks(r->szText);
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = icon;
    ti.uId = 0;
    GetClientRect(icon, &ti.rect);
    ti.lpszText = r->szText;
    // A tool registered by an earlier pass is replaced, so that the tip
    // shows this pass's text.
    SendMessageW(r->hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(r->hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(r->hToolTip, TTM_SETMAXTIPWIDTH, 0, 1024);
    SendMessageW(r->hToolTip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    SendMessageW(r->hToolTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  }
}

// Option tips.

OptionTip* OptionTipList;

OptionTip* FindOptionTip(INT32 controlId, INT32 option) {
  for (OptionTip* t = OptionTipList; t; t = t->pNext)
    if (t->nControlId == controlId && t->nOption == option) return t;
  return nullptr;
}

void EmptyOptionTipList() {
  while (OptionTipList) {
    OptionTip* next = OptionTipList->pNext;
    delete OptionTipList;
    OptionTipList = next;
  }
}

namespace {

OptionTip* OptionTipFor(INT32 controlId, INT32 option) {
  if (OptionTip* t = FindOptionTip(controlId, option)) return t;
  auto* t = new (std::nothrow) OptionTip{};
  if (!t) return nullptr;
  t->nControlId = controlId;
  t->nOption = option;
  // Appended, so that the list keeps the order the rules gave.
  OptionTip** end = &OptionTipList;
  while (*end) end = &(*end)->pNext;
  *end = t;
  return t;
}

bool SameOptionKey(LPCSTR key, LPCWSTR wide) {
  WCHAR k[33];
  WidenItemKey(key, k);
  return SameKey32(k, wide);
}

// The tip messages a row already received in this call (at most 20).
struct RowMessages {
  INT32 n[20];
  int count = 0;
  bool Has(INT32 m) const { return std::find(n, n + count, m) != n + count; }
  void Add(INT32 m) {
    if (count < 20) n[count++] = m;
  }
};

}  // namespace

int BuildStopTips(HWND dialog, UINT, int printerSheet, StopIconRow* table) {
  if (table && g_pCstRules && g_pConstraintItems) {
    std::vector<RowMessages> given(kStopIconRows + 1);
    for (INT32 kind : {kRuleForced, kRuleConflict, kRulePerPageForced}) {
      const RuleGroup& g = g_RuleGroups[kind - kRuleKindFirst];
      for (int r = g.nFirst; r < g.nFirst + g.nCount; ++r) {
        const ConstraintRule& rule = g_pCstRules[r];
        for (int a = 0; a < rule.nActions; ++a) {
          if (rule.pActions[a].nCode != 1031) continue;
          const INT32 message = rule.pActions[a].nArgument;
          const int subject = GetRuleSubjectItem(printerSheet, r);
          if (subject < 0) continue;
          const ConstraintItem& item = g_pConstraintItems[subject];
          if (item.nControlId <= 0 || !PassDlgItem(dialog, item.nControlId)) continue;
          const bool lessLast = kind != kRuleConflict && rule.Subject.szOption[0] && rule.nConditions > 0;
          const int counted = rule.nConditions - (lessLast ? 1 : 0);
          // A per-page rule about list columns holds when it holds for a
          // per-page entry.
          int result = 0;
          const int status = kind == kRulePerPageForced && RuleNamesPerPageColumn(r, counted)
                                 ? EvaluatePerPageRule(dialog, r, counted, &result)
                                 : EvaluateRule(dialog, 0, r, counted, 0, nullptr, &result);
          if (status != kEvalDone || !result) continue;
          if (kind == kRuleConflict) {
            const int options = CountItemOptions(item);
            for (int o = 0; o < options; ++o) {
              const FeatureOption* opt = ItemOption(item, o);
              if (!opt || !opt->bUnavailable || !SameOptionKey(opt->szKey, rule.Subject.szOption)) continue;
              if (OptionTip* t = OptionTipFor(item.nControlId, opt->nValue))
                AppendTextLineBounded(t->szText, kStopTipUnits, ToolChip(message));
            }
            continue;
          }
          for (StopIconRow* row = table; row->nControlId != 0; ++row) {
            if (row->nControlId != item.nStopIconId || !row->bStop) continue;
            RowMessages& seen = given[size_t(row - table) < given.size() ? size_t(row - table) : kStopIconRows];
            if (seen.Has(message)) continue;
            std::u16string line;
            if (!(row->nTextFlags & kTipPrefix1)) {
              line = ToolChip(1);
              ExpandLineBreaks(line.data());
              row->nTextFlags |= kTipPrefix1;
            }
            line += ToolChip(message);
            AppendTextLineBounded(row->szText, kStopTipUnits, line.c_str());
            seen.Add(message);
          }
        }
      }
    }
  }
  return UpdateBuiltInStops(dialog, table);
}
