// The Finishing page (template 110): staple, hole punch, centre staple,
// centre erase, fold, trim, division finish with its sheet count, output
// tray and order, paper arrangement, upper load permission, tandem mode and
// perfect binding. Each control has its own refresher and reader; every
// change runs the constraint engine and is taken back when the engine
// refuses it.
#include <cstring>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "files/preset_store.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"

namespace {

constexpr INT32 kPage = 110;
HWND g_FinishingTooltip;

constexpr int kStapleOn = 1026, kStapleMode = 1047, kPunchOn = 1029, kPunchNum = 1050, kCenterStaple = 1780,
              kCenterErase = 1781, kFoldOn = 1037, kFoldMode = 1053, kTrim = 1044, kLoopOn = 1182, kLoopLabel = 1021,
              kLoopNum = 1184, kLoopSpin = 1185, kLoopRange = 1186, kOutBin = 1179, kOutputOrder = 1144,
              kArrangement = 2118, kPileMode = 1183, kTandem = 1055, kPerfect = 2304, kPerfectSetting = 2305,
              kDefault = 1032;

constexpr INT32 kHelpIds[] = {1199, -1,    1235, -1,    1123, -1,    1069, -1,    1135, -1,    1074, -1,
                              1015, -1,    1016, -1,    1131, 9570,  1132, 9570,  1133, 9580,  1134, 9590,
                              1026, 12190, 1047, 12190, 1029, 12200, 1050, 12200, 1780, 12210, 1781, 12215,
                              1037, 12220, 1053, 12220, 1044, 12240, 1182, 12250, 1021, 12260, 1184, 12260,
                              1185, 12260, 1186, 12270, 1177, 12280, 1179, 12280, 1142, 12290, 1144, 12290,
                              1183, 12300, 1055, 12310, 2117, 12320, 2118, 12320, 2304, 12330, 2305, 12340,
                              1201, 9520,  1130, 11000, 1032, 9510,  0,    0};
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1026, 1047, 1029, 1050,
                               1780, 1781, 1037, 1053, 1044, 1182, 1021, 1184, 1186, 1177, 1179,
                               1142, 1144, 1183, 1055, 2304, 2117, 2118, 1032, 0};

// The printer-view hold slots of the UI state (flag byte, then the value)
// that this page raises besides the preview's own.
constexpr size_t kUiHoldOutBin = 1506, kUiHoldCenterStaple = 1511, kUiHoldFoldOn = 1536, kUiHoldFoldMode = 1541;
// Bit 0 of the UI state's flags word: the spin control has just written the
// count edit.
constexpr INT32 kSpinFlag = 1;

const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
int Constrain(HWND page, int control) {
  return DoConstraints(0, page, g_FinishingTooltip, static_cast<WORD>(control), -1);
}
// A constraint pass, then the staple and punch options in step with the
// binding edge the pass leaves.
int ConstrainAndRelabel(HWND page, const void* ctx, int control) {
  const int r = Constrain(page, control);
  CallSetStaplePunchNamesByBinding(page, ctx);
  return r;
}
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Changed(HWND page, const void* ctx) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, GetSheetDocSettings(ctx));
}
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}
// True when the sheet's current preset restores the document size and
// orientation (its first category flag).
bool IsPresetRestoringPaper(const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return false;
  const PresetList* presets = nullptr;
  std::memcpy(&presets, ui + sheet::kUiPresetList, sizeof presets);
  return presets && presets->pSelected && presets->pSelected->Header.Category[0];
}
bool PaperArrangementOn() { return Model().bPaperArrangement != 0; }

// The sheets-per-division range; 1 to 9999 when the model data has none.
void LoopRange(INT32* lo, INT32* hi) {
  *lo = 0, *hi = 0;
  if (!GetOptionRange("DivideFinish", lo, hi) || (*lo == 0 && *hi == 0) || *lo > *hi) *lo = 1, *hi = 9999;
}
bool InLoopRange(INT32 n) {
  INT32 lo, hi;
  LoopRange(&lo, &hi);
  return n >= lo && n <= hi;
}

// --- Fields ---

// One setting of the page: its control, its place in the settings and its
// width, and the hold slot the preview or printer view draws from while the
// engine runs (none for -1).
struct Field {
  int control;
  size_t offset;
  size_t bytes;
  int holdSlot;         // page::HoldSlot, or -1
  size_t printerHold;   // printer-view hold slot, or 0
};
const Field kFields[] = {
    {kStapleOn, offsetof(OEMDEV, bStaple), 1, page::kHoldStapleOn, 0},
    {kStapleMode, offsetof(OEMDEV, nStapleMode), 1, page::kHoldStapleMode, 0},
    {kPunchOn, offsetof(OEMDEV, bPunch), 1, page::kHoldPunchOn, 0},
    {kPunchNum, offsetof(OEMDEV, nPunchNum), 1, page::kHoldPunchNum, 0},
    {kCenterStaple, offsetof(OEMDEV, bCenterStapleFold), 1, -1, kUiHoldCenterStaple},
    {kCenterErase, offsetof(OEMDEV, bCenterErase), 1, -1, 0},
    {kFoldOn, offsetof(OEMDEV, bFolding), 1, -1, kUiHoldFoldOn},
    {kFoldMode, offsetof(OEMDEV, nFoldingMode), 1, -1, kUiHoldFoldMode},
    {kTrim, offsetof(OEMDEV, bTrim), 1, -1, 0},
    {kLoopOn, offsetof(OEMDEV, bPageLoop), 1, -1, 0},
    {kOutBin, offsetof(OEMDEV, nOutBin), 2, -1, kUiHoldOutBin},
    {kOutputOrder, offsetof(OEMDEV, nOutputMode), 1, -1, 0},
    {kArrangement, offsetof(OEMDEV, bPaperArrangement), 1, -1, 0},
    {kPileMode, offsetof(OEMDEV, bPileMode), 1, -1, 0},
    {kTandem, offsetof(OEMDEV, bTandem), 1, -1, 0},
    {kPerfect, offsetof(OEMDEV, bPerfectBinding), 1, -1, 0},
};

const Field* FieldOf(int control) {
  for (const Field& f : kFields)
    if (f.control == control) return &f;
  return nullptr;
}
INT32 Load(const OEMDEV* s, const Field& f) {
  if (f.bytes == 2) {
    INT16 v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(s) + f.offset, 2);
    return v;
  }
  return reinterpret_cast<const BYTE*>(s)[f.offset];
}
void Store(OEMDEV* s, const Field& f, INT32 v) {
  if (f.bytes == 2) {
    const INT16 w = static_cast<INT16>(v);
    std::memcpy(reinterpret_cast<BYTE*>(s) + f.offset, &w, 2);
  } else {
    reinterpret_cast<BYTE*>(s)[f.offset] = static_cast<BYTE>(v);
  }
}
bool IsCombo(int control) {
  return control == kStapleMode || control == kPunchNum || control == kFoldMode || control == kOutBin ||
         control == kOutputOrder || control == kArrangement;
}

void RaiseHold(const void* ctx, const Field& f, INT32 old) {
  if (f.holdSlot >= 0) page::RaiseHoldSlot(ctx, static_cast<page::HoldSlot>(f.holdSlot));
  if (f.printerHold)
    if (BYTE* ui = GetSheetUiState(ctx)) {
      ui[f.printerHold] = 1;
      std::memcpy(ui + f.printerHold + 1, &old, f.bytes);
    }
}
void LowerHold(const void* ctx, const Field& f) {
  if (f.holdSlot >= 0) page::LowerHoldSlot(ctx, static_cast<page::HoldSlot>(f.holdSlot));
  if (f.printerHold)
    if (BYTE* ui = GetSheetUiState(ctx)) std::memset(ui + f.printerHold, 0, 5);
}

// --- Refreshers and readers ---

// Writes one field into its control: a check box shows the stored byte
// (perfect binding shows any nonzero value as checked), a combo selects the
// entry of that value or none.
void Refresh(HWND page, const OEMDEV* s, const Field& f) {
  HWND c = Item(page, f.control);
  if (!c) return;
  const INT32 v = Load(s, f);
  if (IsCombo(f.control)) SelectItemByValue(c, v);
  else if (f.control == kPerfect) SendMessageW(c, BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0);
  else SendMessageW(c, BM_SETCHECK, static_cast<WPARAM>(v), 0);
}

// The selected entry's value into the field: true when stored or the
// control is missing, false when the combo has no selection.
bool ReadCombo(HWND page, OEMDEV* s, const Field& f) {
  HWND c = Item(page, f.control);
  if (!c) return true;
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(c));
  if (!o) return false;
  Store(s, f, f.bytes == 2 ? static_cast<INT16>(o->nValue & 0xFFFF) : static_cast<BYTE>(o->nValue));
  return true;
}

// Set while the page itself writes the count edit (directly or through the
// spin's buddy): the edit's change notices then change nothing.
bool g_WritingLoopNum = false;

// The count into the edit and the spin; the spin keeps its position within
// its range, the edit shows the stored count as it is.
void RefreshLoopNum(HWND page, const OEMDEV* s) {
  if (!Item(page, kLoopNum)) return;
  g_WritingLoopNum = true;
  SendDlgItemMessageW(page, kLoopSpin, UDM_SETPOS, 0, MAKELPARAM(s->nPageLoopNum, 0));
  SetDlgItemInt(page, kLoopNum, static_cast<UINT>(s->nPageLoopNum), TRUE);
  g_WritingLoopNum = false;
}

// The count edit into nPageLoopNum; while the page is being left, a number
// outside the range shows the range message and fails.
bool GetPageLoopNum(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, kLoopNum)) return true;
  BOOL ok = FALSE;
  const UINT n = GetDlgItemInt(page, kLoopNum, &ok, FALSE);
  if (page::ReadUiInt(ctx, page::kUiValidating)) {
    INT32 lo, hi;
    LoopRange(&lo, &hi);
    if (n < static_cast<UINT>(lo) || n > static_cast<UINT>(hi)) {
      ShowModelMessageBox(page, 1, 2, 50, MB_ICONWARNING, lo, hi);
      return false;
    }
  }
  s->nPageLoopNum = static_cast<INT16>(n & 0xFFFF);
  return true;
}

void RefreshAll(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  for (const Field& f : kFields) {
    if (f.control == kArrangement && !PaperArrangementOn()) continue;
    Refresh(page, s, f);
    if (f.control == kLoopOn) RefreshLoopNum(page, s);
  }
}

void RefreshFinishingPageStates(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  EnableVisibleWindow(Item(page, kStapleMode), s->bStaple);
  EnableVisibleWindow(Item(page, kPunchNum), s->bPunch);
  EnableVisibleWindow(Item(page, kFoldMode), s->bFolding);
  for (int id : {kLoopLabel, kLoopNum, kLoopRange}) EnableVisibleWindow(Item(page, id), s->bPageLoop);
  if (HWND c = Item(page, kPerfectSetting)) EnableWindow(c, s->bPerfectBinding != 0);
  EnableWebLinkButton(page, ctx);
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

void FillLists(HWND page) {
  FillOptionCombo(Item(page, kStapleMode), Model().pStapleList);
  FillOptionCombo(Item(page, kPunchNum), Model().pHolePunchList);
  if (HWND fold = Item(page, kFoldMode)) {
    FillOptionCombo(fold, Model().pFoldingList);
    SendMessageW(fold, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 32);
    const LRESULT n = SendMessageW(fold, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) SendMessageW(fold, CB_SETITEMHEIGHT, static_cast<WPARAM>(i), 32);
  }
  FillOptionCombo(Item(page, kOutBin), Model().pOutputTrayList);
  FillOptionCombo(Item(page, kOutputOrder), Model().pOutputOrderList);
  if (PaperArrangementOn()) FillOptionCombo(Item(page, kArrangement), Model().pPaperArrangementList);
}

// --- Activation and leaving ---

void ActivateFinishingPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  if (IsMyTabEnabled(page)) {
    // My Tab revalidates: poster, booklet, staple position and punch count.
    RevalidatePageSettings(page, ctx, kPage, FALSE, TRUE, 1 | 2 | 64 | 128, &g_FinishingTooltip);
    FillLists(page);
    RefreshAll(page, ctx);
    RefreshFinishingPageStates(page, ctx);
    return;
  }
  ClearStaplePunchMarks();
  Constrain(page, 0);
  HWND sheetWindow = SheetOf(page);
  for (auto check : {CheckSheetPosterSupport, CheckSheetBookletSupport})
    if (check(ctx)) {
      SendMessageW(sheetWindow, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      MarkPresetChanged(page, s);
    }
  const int stapleMoved = NormalizeSheetStapleMode(ctx);
  const int punchMoved = NormalizePunchNum(s);
  if (stapleMoved || punchMoved) {
    SendMessageW(sheetWindow, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    if (IsPresetRestoringPaper(ctx)) MarkPresetChanged(page, s);
  }
  ConstrainAndRelabel(page, ctx, 0);
  DispHint(page, ctx, kPage, TRUE);
  FillLists(page);
  RefreshAll(page, ctx);
  RefreshFinishingPageStates(page, ctx);
}

// Leaving the page: every list needs a choice and the count must lie in its
// range; the first that fails keeps the page, with the focus on it.
INT_PTR ValidateFinishingPage(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  page::WriteUiInt(ctx, page::kUiValidating, 1);
  int failed = 0;
  for (int id : {kStapleMode, kPunchNum, kOutBin, kOutputOrder, kFoldMode})
    if (!ReadCombo(page, s, *FieldOf(id))) {
      failed = id;
      break;
    }
  if (!failed && !GetPageLoopNum(page, ctx)) failed = kLoopNum;
  if (!failed && Item(page, kPerfect)) s->bPerfectBinding = Checked(page, kPerfect) ? 1 : 0;
  page::WriteUiInt(ctx, page::kUiValidating, 0);
  if (!failed) return 0;
  FocusDlgItem(page, failed);
  SetPageMsgResult(page, TRUE);
  return 1;
}

// --- Changes ---

// The count back to the default settings' count when it lies outside its
// range, with the follow-up of a change.
void RepairLoopNum(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d || InLoopRange(s->nPageLoopNum)) return;
  s->nPageLoopNum = d->nPageLoopNum;
  RefreshLoopNum(page, s);
  ConstrainAndRelabel(page, ctx, 0);
  DispHint(page, ctx, kPage, TRUE);
  Changed(page, ctx);
}

BOOL OnSetting(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const Field* f = FieldOf(control);
  if (!s || !f) return TRUE;
  const INT32 old = Load(s, *f);
  RaiseHold(ctx, *f, old);
  if (Item(page, control)) {
    if (IsCombo(control)) ReadCombo(page, s, *f);
    else Store(s, *f, Checked(page, control) ? 1 : 0);
  }
  const bool loopCleared = control == kLoopOn && !s->bPageLoop;
  if (loopCleared) RepairLoopNum(page, ctx);
  if (Refused(ConstrainAndRelabel(page, ctx, control))) {
    Store(s, *f, old);
    Refresh(page, s, *f);
  }
  LowerHold(ctx, *f);
  DispHint(page, ctx, kPage, TRUE);
  if (Load(s, *f) != old) Changed(page, ctx);
  if (control == kStapleOn && !s->bStaple && !s->bPageLoop) RepairLoopNum(page, ctx);
  Repaint(page);
  RefreshFinishingPageStates(page, ctx);
  return TRUE;
}

// The spin step: the new position within the up-down control's range goes
// into the edit, whose change handler then leaves the position alone.
void OnSpin(HWND page, const void* ctx, const NMUPDOWN* nm) {
  HWND spin = nm->hdr.hwndFrom;
  HWND buddy = reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0));
  const LRESULT range = SendMessageW(spin, UDM_GETRANGE, 0, 0);
  const INT32 hi = static_cast<INT16>(LOWORD(range)), lo = static_cast<INT16>(HIWORD(range));
  INT32 v = nm->iPos + nm->iDelta;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  page::WriteUiInt(ctx, page::kUiDialogMode, page::ReadUiInt(ctx, page::kUiDialogMode) | kSpinFlag);
  if (buddy) SetDlgItemInt(page, GetDlgCtrlID(buddy), static_cast<UINT>(v), TRUE);
}

BOOL OnLoopText(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  if (g_WritingLoopNum) return TRUE;
  const INT16 old = s->nPageLoopNum;
  const INT32 mode = page::ReadUiInt(ctx, page::kUiDialogMode);
  if (mode & kSpinFlag) {
    page::WriteUiInt(ctx, page::kUiDialogMode, mode & ~kSpinFlag);
  } else {
    BOOL ok = FALSE;
    const UINT n = GetDlgItemInt(page, kLoopNum, &ok, FALSE) & 0xFFFF;
    // A number outside the range stays as typed (the spin would write its
    // nearest end into the edit); leaving the page reports it. The caret
    // stays where the user types.
    if (InLoopRange(static_cast<INT32>(n))) {
      DWORD start = 0, end = 0;
      SendDlgItemMessageW(page, kLoopNum, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      // Setting the position writes the same number into the edit again.
      g_WritingLoopNum = true;
      SendDlgItemMessageW(page, kLoopSpin, UDM_SETPOS, 0, MAKELPARAM(n, 0));
      g_WritingLoopNum = false;
      SendDlgItemMessageW(page, kLoopNum, EM_SETSEL, start, end);
    }
  }
  GetPageLoopNum(page, ctx);
  if (s->nPageLoopNum != old) Changed(page, ctx);
  RefreshFinishingPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL OnLoopLeft(HWND page, const void* ctx) {
  if (ConstrainAndRelabel(page, ctx, kLoopNum) == kCstRefused) {
    FocusDlgItem(page, kLoopNum);
    SetPageMsgResult(page, TRUE);
    return TRUE;
  }
  DispHint(page, ctx, kPage, TRUE);
  RefreshFinishingPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL OnPerfectBindingSetting(HWND page, const void* ctx) {
  if (RunPageDialog(page, ctx, 2308, "PerfectBindingDlgProc") == IDOK) {
    Changed(page, ctx);
    ActivateFinishingPage(page, ctx);
    RefreshFinishingPageStates(page, ctx);
    Repaint(page);
  } else {
    ConstrainAndRelabel(page, ctx, 0);
  }
  return TRUE;
}

BOOL ResetFinishingPage(HWND page, const void* ctx) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return FALSE;
  bool changed = false;
  for (const Field& f : kFields) {
    if (!Item(page, f.control) || (f.control == kArrangement && !PaperArrangementOn())) continue;
    if (Load(s, f) != Load(d, f)) {
      Store(s, f, Load(d, f));
      changed = true;
    }
    if (f.control == kStapleMode) NormalizeSheetStapleMode(ctx);
    if (f.control == kPunchNum) NormalizePunchNum(s);
    Refresh(page, s, f);
    if (f.control == kLoopOn && Item(page, kLoopSpin) && s->nPageLoopNum != d->nPageLoopNum) {
      s->nPageLoopNum = d->nPageLoopNum;
      RefreshLoopNum(page, s);
      changed = true;
    }
  }
  if (changed) {
    ConstrainAndRelabel(page, ctx, 0);
    DispHint(page, ctx, kPage, TRUE);
    Changed(page, ctx);
    // My Tab revalidates its hosted pages after a Default that changed something.
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
  }
  RefreshFinishingPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL FinishingPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kStapleOn: case kPunchOn: case kCenterStaple: case kCenterErase: case kFoldOn: case kTrim:
      case kLoopOn: case kPileMode: case kTandem: case kPerfect:
        return OnSetting(page, ctx, id);
      case kPerfectSetting: return OnPerfectBindingSetting(page, ctx);
      case kDefault: return ResetFinishingPage(page, ctx);
      case 1133: case 1134: RefreshFinishingPageStates(page, ctx); return TRUE;
      default: return FALSE;
    }
  }
  if (code == CBN_SELENDOK && IsCombo(id)) return OnSetting(page, ctx, id);
  if (id == kLoopNum && code == EN_CHANGE) return OnLoopText(page, ctx);
  if (id == kLoopNum && code == EN_KILLFOCUS) return OnLoopLeft(page, ctx);
  return FALSE;
}

INT_PTR FinishingPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) {
    if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
      PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
    ActivateFinishingPage(page, ctx);
  } else if (code == static_cast<UINT>(PSN_KILLACTIVE)) {
    return ValidateFinishingPage(page, ctx);
  } else if (code == static_cast<UINT>(PSN_APPLY)) {
    ApplySheetChanges(ctx, nullptr);
  } else if (code == static_cast<UINT>(PSN_HELP)) {
    ShowDriverHelp(page, HELP_CONTEXT, 12001);
  } else if (code == static_cast<UINT>(UDN_DELTAPOS) && hdr->idFrom == static_cast<UINT_PTR>(kLoopSpin)) {
    OnSpin(page, ctx, reinterpret_cast<const NMUPDOWN*>(hdr));
  }
  return 0;
}

BOOL InitFinishingPage(HWND page, const void* ctx) {
  INT32 lo, hi;
  LoopRange(&lo, &hi);
  SendDlgItemMessageW(page, kLoopNum, EM_LIMITTEXT, static_cast<WPARAM>(GetMaxDigitCount(lo, hi)), 0);
  if (HWND spin = Item(page, kLoopSpin)) {
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(page, kLoopNum)), 0);
    if (SendMessageW(spin, UDM_GETBASE, 0, 0) != 10) SendMessageW(spin, UDM_SETBASE, 10, 0);
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(hi, lo));
  }
  HideUnsupported(page, ctx, {1026, 1047, 2197, 1029, 1050, 2198, 1780, 2200, 1781, 2201, 1037, 1053, 2199,
                              1044, 2202, 2203, 1182, 1021, 1184, 1185, 1186, 1177, 1179, 2204, 1142, 1144,
                              2205, 1183, 2207, 1055, 2208, 2304, 2305, 2303, 2117, 2118, 2206});
  return FALSE;
}

// The picture of a fold kind in the image library: image and mask.
std::pair<int, int> FoldPicture(INT32 value) {
  static constexpr int kPictures[][3] = {{1, 1002, 1003}, {2, 1002, 1003}, {3, 988, 979},    {4, 990, 991},
                                         {5, 992, 993},   {6, 994, 995},   {7, 1004, 1005},  {8, 1006, 999},
                                         {9, 980, 981},   {10, 982, 983},  {11, 984, 985},   {12, 986, 987},
                                         {13, 998, 989},  {14, 1000, 1001}, {15, 996, 997}};
  for (const auto& p : kPictures)
    if (p[0] == value) return {p[1], p[2]};
  return {178, 180};
}

BOOL DrawFoldItem(const DRAWITEMSTRUCT* item) {
  const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
  const auto [image, mask] = FoldPicture(item->itemID != static_cast<UINT>(-1) && o ? o->nValue : 0);
  return DrawStripItem(item, image, mask, 0, StripItem::Plain);
}

BOOL DrawFinishingPageItem(HWND, const void*, const DRAWITEMSTRUCT* item) {
  const int id = static_cast<int>(item->CtlID);
  if (id == kFoldMode) return DrawFoldItem(item);
  return IsCombo(id) ? DrawOptionItem(item) : FALSE;
}

int FinishingItemHeight(int control) { return control == kFoldMode ? 32 : IsCombo(control) ? 16 : 0; }

const PageKind kFinishingPage = {kPage,  1,     "Property_12", kHelpIds, kReadOnly, &g_FinishingTooltip,
                                 false,  InitFinishingPage,    FinishingPageNotify,   FinishingPageCommand,
                                 DrawFinishingPageItem,        FinishingItemHeight};

}  // namespace

INT_PTR Prc_DocFinishingProc_T2(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kFinishingPage, window, message, wParam, lParam);
}
