// The Basic page (template 100): orientation, document and output paper
// size, zoom, paper source and type, output method, copies, collate,
// divided output and the paper option.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/text_lines.h"
#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "constraints/device_service_caps.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_talk_pages.h"
#include "devtalk/middle_server_dialog.h"
#include "constraints/hints.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/output_paper.h"
#include "settings/paper_forms.h"
#include "settings/paper_geometry.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

// A change on the page takes one common path: the handler keeps the old value, reads the control
// into the sheet's OEMDEV settings and runs Constrain. If that refuses, the handler restores both
// setting and control; then it marks the sheet changed and refreshes control states and pictures.
// Activation works the other way: it constrains the settings first and then fills the controls
// from them through RefillAndRefresh. Leaving the page runs the same Read functions in sequence
// under a validating flag, which turns range errors into messages. Several values live in OEMDEV,
// in the public DEVMODE and in the driver's option items, so a reader that stores one also updates
// the others. kBasicPage ties these routines together for RunDocumentPage.
constexpr INT32 kPage = 100;
// Constrain passes this handle by value, while RevalidatePageSettings and the page record get its
// address.
HWND g_BasicTooltip;
// The Enter-key toggles of the lists that open dialogs.
bool g_EnterPaper, g_EnterOutPaper, g_EnterOutputMethod;

// Pairs of control id and help id, closed by the 0, 0 pair; a new pair must go before that end
// mark.
constexpr INT32 kHelpIds[] = {1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1136, 1110, 1138, 1110, 1140, 1110,
                              1285, 1130, 1063, 1010, 1211, 1010, 1020, 1020, 1023, 1030, 1000, 1040, 1001, 1040,
                              1036, 1050, 1040, 1050, 1141, 1050, 1033, 1060, 1067, 1060, 1115, 1060, 1178, 1060,
                              1206, 1060, 1227, 1060, 1228, 1060, 1006, 1070, 1008, 1070, 1110, 1070, 1003, 1080,
                              1005, 1080, 1108, 1080, 1011, 1090, 1012, 1090, 1064, 1090, 1126, 1090, 1014, 1100,
                              1111, 1100, 1203, 1100, 1018, 1140, 1145, 1140, 2242, 1140, 1287, 1150, 1898, 1160,
                              1193, 1135, 1195, 1135, 2170, 1132, 2504, 1132, 1201, 9520, 1032, 9510, 1130, 11000,
                              1015, -1, 1016, -1, 1069, -1, 1074, -1, 1123, -1, 1135, -1, 1199, -1, 1235, -1, 0, 0};
// Zero-terminated list of control ids for DisableReadOnlyControls, which UpdateBasicPageStates
// calls as its last step. A control added to the page that changes settings belongs here too.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1001, 1000, 1036, 1040, 1063, 1020,
                               1023, 1005, 1003, 1008, 1006, 1064, 1011, 1012, 1126, 1014, 1018, 1178, 1227,
                               1228, 1033, 1206, 1067, 1136, 1138, 1032, 0};

// With no model table loaded, this returns an empty static table, so callers can read its fields
// without a null test. UpdatePaperGeometry tests g_pModelTable itself because it hands the pointer
// on.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}

// Each limit falls back on its own: a model with nZoomMin 0 and nZoomMax 200 gives 25 to 200, and
// an empty table gives 25 to 400.
void ZoomRange(INT32* lo, INT32* hi) {
  *lo = Model().nZoomMin > 0 ? Model().nZoomMin : 25;
  *hi = Model().nZoomMax > 0 ? Model().nZoomMax : 400;
}

// Runs the constraint pass for one control; activation and reset pass 0, naming no single control.
// The pass works on the stored settings, so the new value must be in OEMDEV before the call.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_BasicTooltip, static_cast<WORD>(control), -1); }
// Both results make a caller put the old value back. OnCopies and the zoom field's focus loss test
// kCstRefused alone, so a conflict there does not undo the typed number.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }

// Tells the sheet about the change and marks the preset as departed from. The authentication
// button calls NotifyPageChanged by itself instead, to leave the preset alone.
void Changed(HWND page, const void* ctx) {
  NotifyPageChanged(page, ctx);
  MarkPresetChanged(page, GetSheetDocSettings(ctx));
}

void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }

// An absent check box reads as clear, so code that stores the answer for an optional control tests
// Item first, as ValidateBasicPage does.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Tests whether the wide string at a byte offset in the settings is non-empty by looking at its
// first unit. The copy through memcpy avoids reading a WCHAR through a cast byte pointer.
bool HasText(const OEMDEV* s, size_t offset) {
  WCHAR first = 0;
  std::memcpy(&first, reinterpret_cast<const BYTE*>(s) + offset, sizeof first);
  return first != 0;
}
// Byte offsets into OEMDEV, used by OnOutputMethod. They are bound to the structure's layout and
// must move with it.
constexpr size_t kSecurePrintIdOffset = 604, kBoxNumberOffset = 776;

// --- Paper sizes ---

void SetServerPaper(const void* ctx, OEMDEV* s, INT32 id) {
  if (id & 0x1000) {
    INT32 count = 0;
    const SheetPaperEntry* e = FindSheetPaper(GetSheetPaperList(GetSheetUiState(ctx), FALSE, &count), count, id);
    if (e) s->sizServerPaper.cx = static_cast<INT16>(e->nWidth), s->sizServerPaper.cy = static_cast<INT16>(e->nLength);
  } else if (id >= 512 && id <= 521) {
    CustomPaperBlock custom{};
    // Without a usable printer handle the block keeps its zero-filled start and nothing is read
    // from the printer.
    const HANDLE printer = GetSheetPrinterHandle(ctx);
    if (printer && printer != INVALID_HANDLE_VALUE) ReadCustomPaperData(printer, &custom);
    for (int i = 0; i < CustomPaperCount(&custom); ++i)
      if (custom.Entries[i].nPaper == id) {
        // The custom entry is a hundred times finer than the stored field, so nWidth 21000 becomes
        // 210. The loop has no break: if two entries carried the same id, the later one would win.
        s->sizServerPaper.cx = static_cast<INT16>(custom.Entries[i].nWidth / 100);
        s->sizServerPaper.cy = static_cast<INT16>(custom.Entries[i].nLength / 100);
      }
  }
}

}  // namespace

// Recomputes the sizes and margins that follow from the two paper ids, so callers must have stored
// nPaperSize and nOutPaperSize first. It leaves everything alone until settings, output list and
// model table all exist. The document paper comes first, because the output size may be a copy of
// it.
void UpdatePaperGeometry(HWND, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  INT32 outCount = 0;
  const SheetPaperEntry* outList = GetSheetPaperList(GetSheetUiState(ctx), TRUE, &outCount);
  if (!s || !outList || !g_pModelTable) return;
  DEVMODEW* dm = GetSheetPublicDevmode(ctx);
  SIZE size{};
  RECT margins{};
  // When the dimensions cannot be found, the earlier size and margins remain.
  if (GetPaperDimensions(dm, s, nullptr, s->nPaperSize, FALSE, &size, &margins)) {
    s->sizPaper.cx = static_cast<INT16>(size.cx), s->sizPaper.cy = static_cast<INT16>(size.cy);
    s->rcMargin.left = static_cast<INT16>(margins.left), s->rcMargin.top = static_cast<INT16>(margins.top);
    s->rcMargin.right = static_cast<INT16>(margins.right), s->rcMargin.bottom = static_cast<INT16>(margins.bottom);
  }
  if (s->nOutPaperSize == kOutPaperAuto || s->nOutPaperSize == kUsePaperSize) {
    s->sizOutPaper = s->sizPaper;
  } else {
    // The chosen output id can stand for another paper, so it is resolved together with the
    // document paper before the lookup. Resolved ids with bit 0x1000, or from 512 to 521, take
    // their size from the output list; the rest go through GetOutPaperExtent.
    const INT16 g = GetEffectiveOutPaperSize(g_pModelTable, s->nPaperSize, s->nOutPaperSize);
    if ((g & 0x1000) || (g >= 512 && g <= 521)) {
      if (const SheetPaperEntry* e = FindSheetPaper(outList, outCount, g)) {
        // Twice the paper means two sheets side by side along the long edge: the entry's length
        // becomes the width and its width is doubled. An entry of 210 by 297 gives 297 by 420.
        if (s->nOutPaperSize == kPaperSizeTwice)
          s->sizOutPaper.cx = static_cast<INT16>(e->nLength), s->sizOutPaper.cy = static_cast<INT16>(2 * e->nWidth);
        else
          s->sizOutPaper.cx = static_cast<INT16>(e->nWidth), s->sizOutPaper.cy = static_cast<INT16>(e->nLength);
      }
    } else {
      // If the model gives no extent for this output paper, the output is taken to be as large as
      // the document.
      INT32 w = 0, l = 0;
      if (GetOutPaperExtent(g_pModelTable, s, &w, &l))
        s->sizOutPaper.cx = static_cast<INT16>(w), s->sizOutPaper.cy = static_cast<INT16>(l);
      else
        s->sizOutPaper = s->sizPaper;
    }
  }
  // The public devmode gets the figures whatever the kind of paper. dmFields is not touched here;
  // ReadPaperSize decides there whether length and width count.
  if (dm) dm->dmPaperLength = s->sizPaper.cy, dm->dmPaperWidth = s->sizPaper.cx;
}

namespace {

// Stores the list's choice in the settings, the public devmode and the driver option item. It
// returns FALSE when the page has the list but no entry can be read, which keeps the page from
// being left; a page without the list passes. UpdatePaperGeometry runs last because it works from
// the id stored here.
BOOL ReadPaperSize(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!Item(page, 1000) || !s) return TRUE;
  INT32 count = 0;
  const SheetPaperEntry* list = GetSheetPaperList(GetSheetUiState(ctx), FALSE, &count);
  const auto* e = static_cast<const SheetPaperEntry*>(SelectedItemData(Item(page, 1000)));
  if (!list || !e) return FALSE;
  const INT32 id = e->nValue;
  // The user size is matched by its position, the last form name, while other papers are matched
  // by the name of their entry.
  if (id == kUserPaperId) SelectLastFormNameItem(ctx);
  else if (const SheetPaperEntry* f = FindSheetPaper(list, count, id)) SetDrvOptItemSelByValue(ctx, 9, f->szName);
  s->nPaperSize = static_cast<INT16>(id);
  if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) {
    dm->dmPaperSize = static_cast<short>(id);
    // In host mode the dmFields bits stay as they are and only the values are written.
    const bool hostMode = GetSheetHostMode(ctx) != 0;
    if (id == kUserPaperId) {
      dm->dmPaperLength = s->sizInUserDefPaperMM.cy, dm->dmPaperWidth = s->sizInUserDefPaperMM.cx;
      if (!hostMode) dm->dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    } else {
      dm->dmPaperLength = dm->dmPaperWidth = 0;
      // For a listed paper the length and width bits must go, since in a DEVMODE those two fields
      // override the size that dmPaperSize names.
      if (!hostMode) dm->dmFields = (dm->dmFields | DM_PAPERSIZE) & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    }
  }
  SetServerPaper(ctx, s, id);
  UpdatePaperGeometry(page, ctx);
  return TRUE;
}

// Selects the entry of the paper id; a paper that no entry shows falls back
// to the default settings' paper.
void RefreshPaperSize(HWND page, const void* ctx, int control, bool output) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  HWND combo = Item(page, control);
  if (!combo || !s) return;
  INT16& field = output ? s->nOutPaperSize : s->nPaperSize;
  if (!output) SetServerPaper(ctx, s, field);
  // A miss changes the settings and not just the list, because field is a reference into them. The
  // default's id is stored, the server size follows for document paper, and the selection is tried
  // again.
  if (SelectItemByValue(combo, field) < 0) {
    if (const OEMDEV* d = GetSheetDefaultDocSettings(ctx)) field = output ? d->nOutPaperSize : d->nPaperSize;
    if (!output) SetServerPaper(ctx, s, field);
    SelectItemByValue(combo, field);
  }
}

// Returns TRUE on every path, so an empty output list cannot stop the user from leaving the page;
// the stored id then stays as it is.
BOOL ReadOutPaperSize(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const auto* e = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, 1040)));
  if (!s || !e) return TRUE;
  s->nOutPaperSize = static_cast<INT16>(e->nValue);
  UpdatePaperGeometry(page, ctx);
  return TRUE;
}

// Shows the fitted zoom while the automatic mode is on. It does not store the number itself:
// setting the text raises EN_CHANGE, and that handler reads it into nScale. With compare set, a
// field that already shows the figure is left alone, which saves that round trip.
void WriteFitZoom(HWND page, const void* ctx, bool compare) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !s->bScaleAuto) return;
  const int fit = ComputeFitZoom(nullptr, s, nullptr, nullptr);
  if (fit <= 0) return;
  if (compare && static_cast<int>(GetDlgItemInt(page, 1033, nullptr, FALSE)) == fit) return;
  SetDlgItemInt(page, 1033, static_cast<UINT>(fit), FALSE);
}

// The user size dialog's result after a constraint pass: the inch size made
// to agree with the millimetre size and clamped to the model's range.
void ClampUserSize(OEMDEV* s, bool output) {
  // Inch sizes count thousandths or hundredths of an inch depending on the model, and millimetre
  // sizes count tenths. With u at 100, 2100 becomes (210000 + 127) / 254 = 827, that is 8.27
  // inches; the 127 rounds to the nearest unit.
  const INT32 u = Model().bPaperFigureMFP ? 1000 : 100;
  auto& mm = output ? s->sizOutUserDefPaperMM : s->sizInUserDefPaperMM;
  auto& in = output ? s->sizOutUserDefPaperIN : s->sizInUserDefPaperIN;
  SIZE lo{}, hi{};
  GetUserPaperSizeRange(&Model(), &lo, &hi);
  auto one = [&](INT32& inch, INT32 millimetre, INT32 minimum, INT32 maximum) {
    // In thousandths several inch values round to one millimetre value, so an inch figure that
    // already agrees is kept. 8266 gives 2100 and stays, although converting 2100 would yield
    // 8268.
    if (!(u == 1000 && (inch * 254 + 500) / 1000 == millimetre)) inch = (millimetre * u + 127) / 254;
    // The maximum is rounded down and the minimum up, so the result stays inside the millimetre
    // range. In hundredths, a minimum of 900 becomes 355 and a maximum of 2970 becomes 1169.
    inch = std::max(std::min(inch, maximum * u / 254), (minimum * u + 253) / 254);
  };
  one(in.cx, mm.cx, lo.cx, hi.cx);
  one(in.cy, mm.cy, lo.cy, hi.cy);
}

void UpdateBasicPageStates(HWND page, const void* ctx);
INT_PTR ActivateBasicPage(HWND page, const void* ctx);

// Handles a choice in either paper list, with output picking the set of fields. The old id, both
// user sizes and the server size are saved first, because the size dialog and the read can change
// them before the constraint pass gives its verdict.
BOOL OnPaperSize(HWND page, const void* ctx, bool output) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const int control = output ? 1040 : 1000;
  INT16& field = output ? s->nOutPaperSize : s->nPaperSize;
  auto& mm = output ? s->sizOutUserDefPaperMM : s->sizInUserDefPaperMM;
  auto& in = output ? s->sizOutUserDefPaperIN : s->sizInUserDefPaperIN;
  const INT16 oldId = field;
  const auto oldMM = mm;
  const auto oldIN = in;
  const auto oldServer = s->sizServerPaper;
  const page::HoldSlot slots[3] = {output ? page::kHoldOutPaperSize : page::kHoldPaperSize,
                                   output ? page::kHoldOutUserPaperMM : page::kHoldUserPaperMM,
                                   output ? page::kHoldOutUserPaperIN : page::kHoldUserPaperIN};
  // The slots go up before the first change and must come down on every way out, which is the
  // early return for an unchanged paper and the common end.
  for (auto slot : slots) page::RaiseHoldSlot(ctx, slot);
  // Puts back the settings only. The list and the derived geometry still show the new paper
  // afterwards, so refusing paths also call RefreshPaperSize and UpdatePaperGeometry.
  auto restore = [&] {
    field = oldId, mm = oldMM, in = oldIN;
    if (!output) s->sizServerPaper = oldServer;
  };
  const auto* selected = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, control)));
  // With nothing selected the old id stands, which for document paper other than the user size
  // leads to the early return below.
  field = static_cast<INT16>(selected ? selected->nValue : oldId);
  bool confirmed = false, skipPass = false;
  if (field == kUserPaperId) {
    // A user size entry marked unavailable goes through the pass before its dialog opens; on a
    // conflict the user is not asked for a size that could not be used.
    if (selected && selected->bUnavailable && Constrain(page, control) == kCstConflict) {
      restore();
      RefreshPaperSize(page, ctx, control, output);
      skipPass = true;
    } else if (EnterKeySkips(output ? &g_EnterOutPaper : &g_EnterPaper)) {
      skipPass = true;
    } else {
      // One dialog serves both user sizes and learns the side from bit 2 of the mode: set for
      // output, clear for document paper. Both mode bits are cleared first so that none remains
      // from an earlier run.
      INT32 mode = page::ReadUiInt(ctx, page::kUiDialogMode) & ~(2 | 4);
      if (output) mode |= 2;
      page::WriteUiInt(ctx, page::kUiDialogMode, mode);
      const INT32 result = RunPageDialog(page, ctx, 151, "UserPaperDlgProc");
      // The change is reported at once, since new dimensions under the same user size id would
      // slip past the id comparison at the end.
      if (result == 1) {
        confirmed = true;
        Changed(page, ctx);
      } else {
        // Without the dialog (or on Cancel) the previous paper stays.
        field = oldId;
        RefreshPaperSize(page, ctx, control, output);
        skipPass = true;
      }
    }
  } else if (!output && field == oldId) {
    // Picking the document paper already in force ends here. The output list goes on even for the
    // same id, and so does the user size, whose dimensions may be new.
    for (auto slot : slots) page::LowerHoldSlot(ctx, slot);
    return TRUE;
  }
  if (!skipPass) {
    // For the user size ReadPaperSize is left out. On the output side the fitted zoom is written
    // before the pass, so the pass sees a scale that belongs to the new output paper.
    if (output) ReadOutPaperSize(page, ctx);
    else if (field != kUserPaperId) ReadPaperSize(page, ctx);
    if (output) WriteFitZoom(page, ctx, false);
    const int r = Constrain(page, control);
    if (Refused(r)) {
      restore();
      // After a confirmed dialog the whole page is rebuilt from the restored settings; a plain
      // list choice needs just its own list put right. The geometry is recomputed after both,
      // because the restored id needs its old sizes back.
      if (confirmed) {
        ActivateBasicPage(page, ctx);
      } else {
        if (!output) Constrain(page, 0);
        RefreshPaperSize(page, ctx, control, output);
      }
      UpdatePaperGeometry(page, ctx);
    } else if (r == kCstDone && confirmed) {
      // Clamping waits for a pass that ended with kCstDone, so a refused size, already restored
      // above, is not altered.
      ClampUserSize(s, output);
    }
  }
  for (auto slot : slots) page::LowerHoldSlot(ctx, slot);
  if (CanEnterCloseDialog(nullptr, ctx)) DispHint(page, ctx, kPage, TRUE);
  // Stapling and punching depend on the paper, so they are brought into line when the id really
  // moved; after a refusal it equals the old one and nothing is reported.
  if (field != oldId) {
    NormalizeSheetStapleMode(ctx);
    NormalizePunchNum(s);
    Changed(page, ctx);
  }
  WriteFitZoom(page, ctx, !output);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// --- Zoom ---

void RefreshZoomMode(HWND page, const OEMDEV* s) {
  Check(page, 1227, s->bScaleAuto);
  Check(page, 1228, !s->bScaleAuto);
}

void RefreshZoomValue(HWND page, const OEMDEV* s) {
  if (!Item(page, 1033)) return;
  SetDlgItemInt(page, 1033, static_cast<UINT>(s->nScale), TRUE);
  SendDlgItemMessageW(page, 1206, UDM_SETPOS32, 0, s->nScale);
}

// In automatic mode the lower limit drops to 1, so a fitted zoom below the model's minimum still
// fits the spin. With a range of 25 to 400, a fitted 18 would otherwise be out of reach.
void SetZoomSpinRange(HWND page, bool automatic) {
  INT32 lo, hi;
  ZoomRange(&lo, &hi);
  SendDlgItemMessageW(page, 1206, UDM_SETRANGE32, automatic ? 1 : lo, hi);
}

// Runs on each edit of the number and again when the page is left. While the user types, an
// out-of-range number is stored without complaint, since 1 may be on its way to 100. The message
// and the FALSE come only under the validating flag and outside automatic mode, where a fitted
// zoom may lie beyond the model's limits.
BOOL ReadZoomValue(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!Item(page, 1033) || !s) return TRUE;
  BOOL ok = FALSE;
  const UINT n = GetDlgItemInt(page, 1033, &ok, FALSE);
  INT32 lo, hi;
  ZoomRange(&lo, &hi);
  if (page::ReadUiInt(ctx, page::kUiValidating) && !s->bScaleAuto &&
      (!ok || static_cast<INT64>(n) < lo || static_cast<INT64>(n) > hi)) {
    ShowModelMessageBox(page, 1, 2, 10, MB_ICONWARNING, lo, hi);
    return FALSE;
  }
  // A number the field cannot hold (or no number) is not stored.
  if (ok && n <= 0x7FFF) s->nScale = static_cast<INT16>(n);
  return TRUE;
}

// Switches between automatic and manual zoom. Where the driver itself makes booklets, a manual
// zoom cannot go with nDuplex 3 or 4, so the duplex setting is given up before the mode is read.
BOOL OnZoomMode(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  if (control == 1228 && Checked(page, 1228) && GetSheetKind(ctx) != SheetKind::Fax &&
      (s->nDuplex == 3 || s->nDuplex == 4) && Model().bBookletByDriver) {
    const DevOptionArea* area = GetSheetDevOptions(ctx);
    INT16 ask = 0;
    // This word in the device option area decides whether the user is asked first; when it is zero
    // or there is no area, duplex is reset without a question.
    if (area) std::memcpy(&ask, reinterpret_cast<const BYTE*>(area) + 954, 2);
    if (ask) {
      WCHAR caption[kMessageSlotUnits] = {}, text[2 * kMessageSlotUnits] = {};
      if (const WCHAR* c = GetModelMessage(kChgMessageStr, 0)) std::char_traits<char16_t>::copy(caption, c, std::char_traits<char16_t>::length(c) < kMessageSlotUnits ? std::char_traits<char16_t>::length(c) : kMessageSlotUnits - 1);
      AppendTextLineBounded(text, 2 * kMessageSlotUnits, GetModelMessage(kChgMessageStr, 1));
      AppendTextLineBounded(text, 2 * kMessageSlotUnits, GetModelMessage(kChgMessageStr, 72));
      ExpandLineBreaks(text);
      if (MessageBoxW(page, text, caption, MB_YESNO | MB_ICONQUESTION) == IDNO) {
        // The click has already moved the mark while bScaleAuto is still the old value.
        // BM_SETCHECK does not clear the other button of a group, so both are set by hand.
        Check(page, 1227, true);
        Check(page, 1228, false);
        FocusDlgItem(page, 1227);
        return TRUE;
      }
    }
    // The private setting, dmDuplex and the option item must agree, so all three go to one-sided.
    s->nDuplex = 1;
    if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmDuplex = 1;
    WCHAR none[64] = {};
    if (GetImgResInst()) LoadStringW(GetImgResInst(), 9015, none, 64);
    SetDrvOptItemSelByValue(ctx, 7, none);
  }
  const BYTE old = s->bScaleAuto;
  s->bScaleAuto = Checked(page, 1227) ? 1 : 0;
  if (Refused(Constrain(page, control))) {
    s->bScaleAuto = old;
    RefreshZoomMode(page, s);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (s->bScaleAuto != old) {
    SetZoomSpinRange(page, s->bScaleAuto);
    Changed(page, ctx);
  }
  // Automatic mode shows the fitted figure. Going manual, a scale outside the model's range is
  // replaced by 100, for example a fitted 18 where the minimum is 25; the field's change notice
  // then stores it.
  INT32 lo, hi;
  ZoomRange(&lo, &hi);
  if (s->bScaleAuto) WriteFitZoom(page, ctx, false);
  else if (s->nScale < lo || s->nScale > hi) SetDlgItemInt(page, 1033, 100, FALSE);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// --- Paper source and type ---

bool TrayMediaApplies(const OEMDEV* s) { return !Model().bMediaTypeDetail && Model().bPaperSourceTraySetting; }

// Copies nMediaType into the slot of the current source. An index above 9 means the source has no
// slot, and the test also keeps the write inside the array.
void StoreTrayMediaType(const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !TrayMediaApplies(s)) return;
  const BYTE slot = GetTraySlotIndex(nullptr, s->nDefaultSource, s);
  if (slot <= 9) s->PTInfoEach[slot].nPaperType2 = s->nMediaType;
}

// The reverse of StoreTrayMediaType. An automatic source names no definite tray, so nMediaType
// then keeps its own value.
void TakeTrayMediaType(OEMDEV* s) {
  if (!TrayMediaApplies(s) || s->nDefaultSource == kAutoTraySource) return;
  const BYTE slot = GetTraySlotIndex(nullptr, s->nDefaultSource, s);
  if (slot <= 9) s->nMediaType = s->PTInfoEach[slot].nPaperType2;
}

// For a definite tray the list shows the type in the tray's slot, not nMediaType. Code that
// restores a type must therefore store it in the slot before calling this.
void RefreshPaperType(HWND page, const OEMDEV* s) {
  INT32 value = s->nMediaType;
  if (Model().bPaperSourceTraySetting && s->nDefaultSource != kAutoTraySource) {
    const BYTE slot = GetTraySlotIndex(nullptr, s->nDefaultSource, s);
    if (slot > 9) return;
    value = s->PTInfoEach[slot].nPaperType2;
  }
  SelectItemByValue(Item(page, 1003), value);
}

// The transparency-interleave question: 1 to go on, 0 when the user refused.
int ConfirmOhpInterleave(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || GetSheetKind(ctx) == SheetKind::Fax) return 1;
  if (!Model().bOHPInterleave || !Model().bOHPByDriver || !s->bOHP) return 1;
  const INT16 m = GetMediaTypeOfTray(nullptr, s->nDefaultSource, s);
  bool transparency = false;
  // The list holds records of varying length, so each step moves on by cbSize. An empty key ends
  // it, and so does a size of zero or less, which would otherwise keep the loop in place.
  for (auto* o = static_cast<const BYTE*>(Model().pMediaTypeList); o;) {
    const auto* h = reinterpret_cast<const FeatureOptionHead*>(o);
    if (!h->szKey[0] || h->cbSize <= 0) break;
    if ((strcasecmp(h->szKey, "OHP") == 0 || strcasecmp(h->szKey, "OHP2") == 0) && h->nValue == m) transparency = true;
    o += h->cbSize;
  }
  // The question arises for uncollated transparencies in more than one copy: going from 1 copy to
  // 2 asks, while 2 collated copies do not.
  if (s->bCollate || s->nCopies <= 1 || !transparency) return 1;
  WCHAR caption[kMessageSlotUnits] = {}, text[2 * kMessageSlotUnits] = {};
  AppendTextLineBounded(caption, kMessageSlotUnits, GetModelMessage(kChgMessageStr, 0));
  AppendTextLineBounded(text, 2 * kMessageSlotUnits, GetModelMessage(kChgMessageStr, 1));
  AppendTextLineBounded(text, 2 * kMessageSlotUnits, GetModelMessage(kChgMessageStr, 132));
  ExpandLineBreaks(text);
  if (MessageBoxW(page, text, caption, MB_YESNO | MB_ICONQUESTION) == IDNO) return 0;
  // Agreeing turns interleaving off, so later changes to copies, collate or type do not ask again.
  // Refusing changes nothing here; the caller puts its own value back.
  s->bOHP = 0;
  Changed(page, ctx);
  UpdateBasicPageStates(page, ctx);
  return 1;
}

// Stores the chosen type and returns FALSE only when the user declined the interleave question.
// The tray slot is written before the question, which looks the type up by source, and again after
// a refusal so slot and setting agree.
BOOL ReadPaperType(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, 1003)));
  if (!s || !o || Model().bMediaTypeDetail) return TRUE;
  const INT16 old = s->nMediaType;
  s->nMediaType = static_cast<INT16>(o->nValue);
  StoreTrayMediaType(ctx);
  if (s->nMediaType != old && !ConfirmOhpInterleave(page, ctx)) {
    s->nMediaType = old;
    StoreTrayMediaType(ctx);
    RefreshPaperType(page, s);
    return FALSE;
  }
  if (const auto* f = reinterpret_cast<const TextOption240*>(o)) SetDrvOptItemSelByValue(ctx, 12, f->szName);
  if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmMediaType = static_cast<DWORD>(o->nValue);
  return TRUE;
}

BOOL ReadPaperSource(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const auto* o = static_cast<const InTrayOption*>(SelectedItemData(Item(page, 1006)));
  if (!s || !o) return TRUE;
  s->nDefaultSource = static_cast<INT16>(o->nValue);
  SetDrvOptItemSelByValue(ctx, 4, o->szName);
  if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmDefaultSource = static_cast<short>(o->nValue);
  return TRUE;
}

// Changing the source can change the paper type too, since each tray may carry its own. The old
// source and type are both kept so that a refusal can undo the pair.
BOOL OnPaperSource(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const INT16 oldSource = s->nDefaultSource, oldMedia = s->nMediaType;
  // The hold area in the UI state is a flag byte at 1501 followed by the old source in two bytes.
  // The flag is cleared once the pass is over.
  if (BYTE* ui = GetSheetUiState(ctx)) {
    constexpr size_t kUiHoldSource = 1501;
    ui[kUiHoldSource] = 1;
    std::memcpy(ui + kUiHoldSource + 1, &oldSource, 2);
  }
  ReadPaperSource(page, ctx);
  // The new tray's type is taken before the pass, so the source is judged together with the type
  // it brings.
  if (TrayMediaApplies(s) && s->nDefaultSource != kAutoTraySource) {
    TakeTrayMediaType(s);
    RefreshPaperType(page, s);
  }
  // Computed before the pass on purpose: it stays true after a refusal, and the last step then
  // takes the type back from the restored tray.
  const bool sourceChanged = TrayMediaApplies(s) && s->nDefaultSource != oldSource;
  if (Refused(Constrain(page, 1006))) {
    s->nDefaultSource = oldSource;
    // TakeTrayMediaType does nothing for the automatic source, so a return to it needs the saved
    // type.
    if (Model().bPaperSourceTraySetting && oldSource == kAutoTraySource) s->nMediaType = oldMedia;
    SelectItemByValue(Item(page, 1006), s->nDefaultSource);
  }
  if (BYTE* ui = GetSheetUiState(ctx)) ui[1501] = 0;
  DispHint(page, ctx, kPage, TRUE);
  if (s->nDefaultSource != oldSource) Changed(page, ctx);
  if (sourceChanged) {
    RefreshPaperType(page, s);
    TakeTrayMediaType(s);
  }
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// --- Copies ---

BOOL ReadCopies(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!Item(page, 1011) || !s) return TRUE;
  BOOL ok = FALSE;
  const INT32 n = static_cast<INT32>(GetDlgItemInt(page, 1011, &ok, TRUE));
  const INT32 lo = Model().wCopiesMin, hi = Model().wCopiesMax;
  if (page::ReadUiInt(ctx, page::kUiValidating) && (!ok || n < lo || n > hi)) {
    ShowModelMessageBox(page, 1, 2, 11, MB_ICONWARNING, lo, hi);
    return FALSE;
  }
  // The stored value comes from the spin, which keeps it within the range.
  const WORD pos = LOWORD(SendDlgItemMessageW(page, 1012, UDM_GETPOS32, 0, 0));
  const WORD old = s->nCopies;
  s->nCopies = pos;
  if (s->nCopies != old && !ConfirmOhpInterleave(page, ctx)) {
    s->nCopies = old;
    SetDlgItemInt(page, 1011, s->nCopies, TRUE);
    SendDlgItemMessageW(page, 1012, UDM_SETPOS32, 0, s->nCopies);
    return FALSE;
  }
  if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmCopies = static_cast<short>(pos);
  SetDrvOptItemSel(ctx, 3, pos);
  return TRUE;
}

void RefreshCopies(HWND page, const OEMDEV* s) {
  if (!Item(page, 1011)) return;
  SetDlgItemInt(page, 1011, s->nCopies, TRUE);
  SendDlgItemMessageW(page, 1012, UDM_SETPOS32, 0, s->nCopies);
}

// Runs on each change of the copies field, including those made by RefreshCopies; such a call
// finds the number unchanged and reports nothing.
BOOL OnCopies(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const WORD old = s->nCopies;
  // FALSE means the reader has already told the user or put the old count back, so no pass is
  // needed.
  if (!ReadCopies(page, ctx)) return TRUE;
  if (Constrain(page, 1011) == kCstRefused) {
    FocusDlgItem(page, 1011);
    s->nCopies = old;
    RefreshCopies(page, s);
    SetPageMsgResult(page, TRUE);
    return TRUE;
  }
  DispHint(page, ctx, kPage, TRUE);
  if (s->nCopies != old) Changed(page, ctx);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// --- Check boxes ---

BOOL ReadCollate(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!Item(page, 1014) || !s) return TRUE;
  const BYTE old = s->bCollate;
  s->bCollate = Checked(page, 1014) ? 1 : 0;
  DEVMODEW* dm = GetSheetPublicDevmode(ctx);
  if (dm && GetSheetKind(ctx) != SheetKind::Fax) dm->dmCollate = s->bCollate;
  if (s->bCollate != old && !ConfirmOhpInterleave(page, ctx)) {
    s->bCollate = old;
    if (dm && GetSheetKind(ctx) != SheetKind::Fax) dm->dmCollate = old;
    Check(page, 1014, old);
    return FALSE;
  }
  SetCollateCheckItem(ctx, nullptr, s->bCollate);
  return TRUE;
}

BOOL OnCheckBox(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  // The three boxes share this handler, and an id that is neither 1014 nor 1018 falls through to
  // bPaperOption1. A further box needs its own case here.
  BYTE* field = control == 1014 ? &s->bCollate : control == 1018 ? &s->bJobOffset : &s->bPaperOption1;
  const BYTE old = *field;
  if (control == 1014) {
    if (!ReadCollate(page, ctx)) return TRUE;
  } else {
    *field = Checked(page, control) ? 1 : 0;
  }
  if (Refused(Constrain(page, control))) {
    *field = old;
    Check(page, control, old);
  }
  DispHint(page, ctx, kPage, TRUE);
  if (*field != old) Changed(page, ctx);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  // The collate and divided-output pictures show the box beside them.
  if (HWND picture = Item(page, control == 1014 ? 1203 : control == 1018 ? 1145 : 0))
    InvalidateRect(picture, nullptr, FALSE);
  return TRUE;
}

// --- Output method ---

BOOL OnOutputMethod(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const BYTE old = s->nOutputMethod;
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, 1138)));
  if (!o) return FALSE;
  s->nOutputMethod = static_cast<BYTE>(o->nValue);
  if (Refused(Constrain(page, 1138))) {
    s->nOutputMethod = old;
    SelectItemByValue(Item(page, 1138), old);
  }
  if (CanEnterCloseDialog(nullptr, ctx)) DispHint(page, ctx, kPage, TRUE);
  // Read again after the pass, so the tests below look at the method that stands. Method 3 needs
  // its text at offset 604; methods 7 and 8 need the box number when the model can save to boxes.
  const BYTE m = s->nOutputMethod;
  const bool needsId = m == 3 && !HasText(s, kSecurePrintIdOffset);
  const bool needsBox = (m == 7 || m == 8) && Model().bBoxSave && !HasText(s, kBoxNumberOffset);
  if ((needsId || needsBox) && !EnterKeySkips(&g_EnterOutputMethod)) {
    INT32 mode = page::ReadUiInt(ctx, page::kUiDialogMode) & ~(8 | 16);
    // The dialog is shared with the button 1285. Bit 8 tells it that method 3 opened it and bit 16
    // that a box method did; both are cleared afterwards so that the next opening does not inherit
    // them.
    page::WriteUiInt(ctx, page::kUiDialogMode, mode | (m == 3 ? 8 : 16));
    if (RunPageDialog(page, ctx, 132, "UserSettingsDlgProc") == 1) {
      Changed(page, ctx);
    } else {
      // Without the user settings the method cannot stand.
      s->nOutputMethod = old;
      SelectItemByValue(Item(page, 1138), old);
    }
    page::WriteUiInt(ctx, page::kUiDialogMode, page::ReadUiInt(ctx, page::kUiDialogMode) & ~(8 | 16));
  }
  if (s->nOutputMethod != old) Changed(page, ctx);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// The hold slot is raised before the setting changes and lowered after a possible undo. Value 1 is
// portrait and 2 landscape, as in dmOrientation, so the same number serves both structures.
BOOL OnOrientation(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const BYTE old = s->nOrientation;
  page::RaiseHoldSlot(ctx, page::kHoldOrientation);
  s->nOrientation = Checked(page, 1020) ? 1 : 2;
  if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmOrientation = s->nOrientation;
  SetDrvOptItemSel(ctx, 1, s->nOrientation == 1 ? 64753 : 64754);
  if (Refused(Constrain(page, Checked(page, 1020) ? 1020 : 1023))) {
    s->nOrientation = old;
    if (DEVMODEW* dm = GetSheetPublicDevmode(ctx)) dm->dmOrientation = old;
    Check(page, 1020, old == 1);
    Check(page, 1023, old == 2);
  }
  page::LowerHoldSlot(ctx, page::kHoldOrientation);
  DispHint(page, ctx, kPage, TRUE);
  if (s->nOrientation != old) {
    // Binding edge, page layout, booklet order and layout mode depend on the orientation. After a
    // refusal the value equals the old one and they are left alone.
    NormalizeSheetBinding(ctx);
    NormalizePageLayout(s);
    NormalizeBookletOrder(s);
    NormalizeLayoutMode(s);
    Changed(page, ctx);
  }
  UpdateBasicPageStates(page, ctx);
  if (HWND picture = Item(page, 1211)) InvalidateRect(picture, nullptr, FALSE);
  Repaint(page);
  return TRUE;
}

// --- Page routines ---

void FillPaperCombo(HWND combo, const SheetPaperEntry* list, INT32 count) {
  if (!combo || !list || count <= 0) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const SheetPaperEntry* custom = nullptr;
  for (INT32 i = 0; i < count; ++i) {
    if (list[i].nValue == kUserPaperId) {
      custom = &list[i];
      continue;
    }
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].szName));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&list[i]));
  }
  if (custom) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(custom->szName));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(custom));
  }
}

// Lists are filled before anything is selected, because the reset in filling drops the selection.
// This is more than display: RefreshPaperSize replaces a stored paper that the new list does not
// contain.
void RefillAndRefresh(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  INT32 inCount = 0, outCount = 0;
  const BYTE* ui = GetSheetUiState(ctx);
  const SheetPaperEntry* inList = GetSheetPaperList(ui, FALSE, &inCount);
  const SheetPaperEntry* outList = GetSheetPaperList(ui, TRUE, &outCount);
  FillPaperCombo(Item(page, 1000), inList, inCount);
  FillPaperCombo(Item(page, 1040), outList, outCount);
  FillOptionCombo(Item(page, 1006), Model().pInTrayList);
  FillOptionCombo(Item(page, 1003), Model().pMediaTypeList);
  FillOptionCombo(Item(page, 1138), Model().pOutputMethodList);
  RefreshPaperSize(page, ctx, 1000, false);
  RefreshPaperSize(page, ctx, 1040, true);
  RefreshZoomMode(page, s);
  RefreshZoomValue(page, s);
  Check(page, 1020, s->nOrientation == 1);
  Check(page, 1023, s->nOrientation == 2);
  SelectItemByValue(Item(page, 1006), s->nDefaultSource);
  RefreshPaperType(page, s);
  RefreshCopies(page, s);
  Check(page, 1014, s->bCollate);
  Check(page, 1018, s->bJobOffset);
  for (int picture : {1211, 1203, 1145})
    if (HWND c = Item(page, picture)) InvalidateRect(c, nullptr, FALSE);
  SelectItemByValue(Item(page, 1138), s->nOutputMethod);
  Check(page, 1193, s->bPaperOption1);
  EnableVisibleWindow(Item(page, 1033), !s->bScaleAuto);
  EnableVisibleWindow(Item(page, 1206), !s->bScaleAuto);
}

// Derives which controls are enabled or shown from the current settings, so handlers call it after
// storing their result. The read-only step comes last so that it overrides anything enabled above
// it.
void UpdateBasicPageStates(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  EnableVisibleWindow(Item(page, 1033), !s->bScaleAuto);
  EnableVisibleWindow(Item(page, 1206), !s->bScaleAuto);
  if (Model().bPaperSourceTraySetting) {
    // With a definite tray the type belongs to that tray, so the type control is disabled and
    // control 1108 is shown; the automatic source turns both around.
    const bool automatic = s->nDefaultSource == kAutoTraySource;
    if (HWND stop = Item(page, 1108)) ShowWindow(stop, automatic ? SW_HIDE : SW_SHOW);
    EnableVisibleWindow(Item(page, Model().bMediaTypeDetail ? 1898 : 1003), automatic);
  }
  EnableWebLinkButton(page, ctx);
  if (const int i = FindConstraintItemByControl(2170); i >= 0 && g_pConstraintItems)
    EnableVisibleWindow(Item(page, 2170), !g_pConstraintItems[i].bRuleDisabled);
  if (Model().bJobRetention == 1) {
    const int i = FindConstraintItemByControl(1138);
    // A negative index means no constraint item covers the control, which then stays enabled;
    // testing it first also keeps the table from being indexed.
    EnableVisibleWindow(Item(page, 1138), i < 0 || !g_pConstraintItems[i].bRuleDisabled);
  }
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

// Brings settings and controls together when the page is shown, and is reused after dialogs that
// may have changed many values. Constraints run before the refill, so the controls show settings
// that have passed.
INT_PTR ActivateBasicPage(HWND page, const void* ctx) {
  // Posted rather than sent, so the focus moves to the tabs after the property sheet has finished
  // its own page change.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, FALSE, 63, &g_BasicTooltip);
    RefillAndRefresh(page, ctx);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    // RefreshPaperType reads the tray's slot, so the current type has to be there before the lists
    // are refilled.
    StoreTrayMediaType(ctx);
    RefillAndRefresh(page, ctx);
    RunLayoutNormalisers(page, ctx);
  }
  UpdateBasicPageStates(page, ctx);
  return 0;
}

// Sets limits, spin partners and range texts, and hides what the model lacks. Values are not
// loaded here; activation does that.
BOOL InitBasicPage(HWND page, const void* ctx) {
  INT32 lo, hi;
  ZoomRange(&lo, &hi);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  SendDlgItemMessageW(page, 1033, EM_LIMITTEXT, static_cast<WPARAM>(GetMaxDigitCount(lo, hi)), 0);
  SendDlgItemMessageW(page, 1206, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(page, 1033)), 0);
  SetZoomSpinRange(page, s && s->bScaleAuto);
  WCHAR format[49] = {};
  // The control's own text is the format for the two zoom limits and is overwritten by the result,
  // so this works once for each window.
  GetDlgItemTextW(page, 1178, format, 48);
  if (format[0]) {
    const std::u16string text = plat::CheckedFormatW(format, {static_cast<long long>(lo), static_cast<long long>(hi)});
    SetDlgItemTextW(page, 1178, text.c_str());
  }
  SetDlgItemTextW(page, 1067, u"%");
  const INT32 clo = Model().wCopiesMin, chi = Model().wCopiesMax;
  SendDlgItemMessageW(page, 1011, EM_LIMITTEXT, static_cast<WPARAM>(GetMaxDigitCount(clo, chi)), 0);
  SendDlgItemMessageW(page, 1012, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(page, 1011)), 0);
  if (SendDlgItemMessageW(page, 1012, UDM_GETBASE, 0, 0) != 10) SendDlgItemMessageW(page, 1012, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(page, 1012, UDM_SETRANGE32, clo, chi);
  // The copies range text: the page's "CopiesRange" strings, or "[%d...%d]".
  std::u16string rangeFormat = u"[%d...%d]";
  // The search ends at an empty key or after 512 entries. It accepts entries whose first control
  // id is -1 and compares 11 characters, so longer keys with the same start match too; with
  // several matches the last one counts.
  if (const DlgDispString* t = FindDispStringTable("Property_1"))
    for (int i = 0; i < 512 && t[i].szKey[0]; ++i)
      if (t[i].nCtrlId[0] == -1 && std::strncmp(t[i].szKey, "CopiesRange", 11) == 0 && t[i].szText[0]) {
        WCHAR text[49] = {};
        std::memcpy(text, t[i].szText, sizeof t[i].szText);
        rangeFormat = text;
      }
  SetDlgItemTextW(page, 1126,
                  plat::CheckedFormatW(rangeFormat.c_str(), {static_cast<long long>(clo), static_cast<long long>(chi)}).c_str());
  HideUnsupported(page, ctx, {1193, 1195, 2242, 1145, 1018, 1287, 1108, 2504, 2170, 1140, 1136, 1138, 1285, 1111, 1203, 1014});
  // These are shown again when supported, not just hidden when unsupported, and their enabled
  // state follows.
  for (int id : {1898, 1005, 1003}) {
    const BOOL on = IsControlSupported(ctx, static_cast<UINT32>(id));
    if (HWND c = Item(page, id)) ShowWindow(c, on ? SW_SHOW : SW_HIDE), EnableWindow(c, on);
  }
  return FALSE;
}

// Returns TRUE to keep the user on the page. The validating flag makes the readers check ranges
// and must be cleared at the end, which is why a failure breaks out of the loop instead of
// returning.
BOOL ValidateBasicPage(HWND page, const void* ctx) {
  page::WriteUiInt(ctx, page::kUiValidating, 1);
  struct Step {
    BOOL (*read)(HWND, const void*);
    int focus;
  };
  // The steps run in this order and the first failure stops them, so the user sees one message at
  // a time. A positive focus names the control to go to; 0 and -1 leave the focus alone.
  const Step steps[] = {{ReadPaperSize, 1000}, {ReadOutPaperSize, 0}, {ReadZoomValue, 1033}, {ReadPaperType, 1003},
                        {ReadPaperSource, 0}, {ReadCopies, 1011}, {ReadCollate, -1}};
  BOOL failed = FALSE;
  for (const Step& step : steps) {
    if (step.read == ReadPaperType && Model().bMediaTypeDetail) continue;
    if (step.read(page, ctx)) continue;
    if (step.focus > 0)
      if (HWND c = Item(page, step.focus)) SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), 1);
    failed = TRUE;
    break;
  }
  // CB_GETCURSEL gives -1 when nothing is selected; a page with an output method list must have a
  // choice in it.
  if (!failed && Item(page, 1138) && SendDlgItemMessageW(page, 1138, CB_GETCURSEL, 0, 0) < 0) failed = TRUE;
  // These fields have no reader that can fail, so they are stored only after the steps have
  // passed. Optional controls missing from the template leave their setting unchanged.
  if (!failed) {
    OEMDEV* s = GetSheetDocSettings(ctx);
    if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, 1138))); o && s)
      s->nOutputMethod = static_cast<BYTE>(o->nValue);
    if (s && Item(page, 1193)) s->bPaperOption1 = Checked(page, 1193) ? 1 : 0;
    if (s) s->bScaleAuto = Item(page, 1227) ? (Checked(page, 1227) ? 1 : 0) : s->bScaleAuto;
    if (s && Item(page, 1020)) s->nOrientation = Checked(page, 1020) ? 1 : 2;
  }
  page::WriteUiInt(ctx, page::kUiValidating, 0);
  if (failed) SetPageMsgResult(page, TRUE);
  return failed;
}

// Returns the page's settings to the sheet's defaults and runs one pass over the result, instead
// of going through the handlers one by one.
BOOL ResetBasicPage(HWND page, const void* ctx) {
  FocusDlgItem(page, 1032);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return TRUE;
  bool changed = false;
  // Assigns only on a difference and remembers it, so a reset of settings already at their
  // defaults does not mark the sheet as changed.
  auto copy = [&](auto& field, const auto& from) {
    if (field != from) field = from, changed = true;
  };
  const INT16 oldScale = s->nScale;
  copy(s->nPaperSize, d->nPaperSize);
  copy(s->nOutPaperSize, d->nOutPaperSize);
  copy(s->byUnitInUserDefPaper, d->byUnitInUserDefPaper);
  copy(s->byUnitOutUserDefPaper, d->byUnitOutUserDefPaper);
  copy(s->nDefaultSource, d->nDefaultSource);
  // This looks at the source copied just above. On a model with per-tray types, a page without a
  // source list takes the default type only for the automatic source.
  if (!Model().bPaperSourceTraySetting || Item(page, 1006) || s->nDefaultSource == kAutoTraySource)
    copy(s->nMediaType, d->nMediaType);
  copy(s->nCopies, d->nCopies);
  copy(s->bCollate, d->bCollate);
  copy(s->bJobOffset, d->bJobOffset);
  if (Item(page, 1020)) {
    copy(s->nOrientation, d->nOrientation);
    NormalizeSheetBinding(ctx);
    NormalizePageLayout(s);
    NormalizeBookletOrder(s);
    NormalizeLayoutMode(s);
  }
  copy(s->bScaleAuto, d->bScaleAuto);
  // Uses the mode just restored. In automatic mode the default scale is passed over, as the fitted
  // one is worked out below.
  if (!s->bScaleAuto) copy(s->nScale, d->nScale);
  copy(s->nOutputMethod, d->nOutputMethod);
  copy(s->bPaperOption1, d->bPaperOption1);
  if (changed) {
    // Stapling and punching are normalised before the pass, so it sees a consistent set, and again
    // after it, because it may have altered the settings they depend on.
    NormalizeSheetStapleMode(ctx);
    NormalizePunchNum(s);
    Constrain(page, 0);
    NormalizeSheetStapleMode(ctx);
    NormalizePunchNum(s);
    DispHint(page, ctx, kPage, TRUE);
  }
  // The geometry has to follow the restored paper ids before the fitted zoom is computed for them.
  UpdatePaperGeometry(page, ctx);
  if (s->bScaleAuto) {
    const int fit = ComputeFitZoom(nullptr, s, nullptr, nullptr);
    if (fit > 0 && fit != s->nScale) s->nScale = static_cast<INT16>(fit);
  }
  RefillAndRefresh(page, ctx);
  // The fitted scale is set without the copy helper, so the changed flag misses it and the old
  // scale is compared as well.
  if (changed || s->nScale != oldScale) Changed(page, ctx);
  UpdateBasicPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// Sorts by notification code first and then by control, so one id can have different handlers for
// edits and focus loss. TRUE means handled.
BOOL BasicPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case 1020: case 1023: return OnOrientation(page, ctx);
      case 1227: case 1228: return OnZoomMode(page, ctx, id);
      case 1014: case 1018: case 1193: return OnCheckBox(page, ctx, id);
      case 1032: return ResetBasicPage(page, ctx);
      case 1133: case 1134: UpdateBasicPageStates(page, ctx); return TRUE;
      case 1898: case 1287: {
        // Brings the current tray's slot up to date before the paper type dialog opens on it.
        if (id == 1287) StoreTrayMediaType(ctx);
        if (RunPageDialog(page, ctx, id == 1898 ? 164 : 130, id == 1898 ? "MediaTypeAutoDlgProc" : "MediaTypeDlgProc") == 1)
          Changed(page, ctx);
        // The page is rebuilt even when the dialog was cancelled; only the change notice depends
        // on its result.
        ActivateBasicPage(page, ctx);
        UpdateBasicPageStates(page, ctx);
        return TRUE;
      }
      case 1285:
        if (RunPageDialog(page, ctx, 132, "UserSettingsDlgProc") == 1) Changed(page, ctx);
        page::WriteUiInt(ctx, page::kUiDialogMode, page::ReadUiInt(ctx, page::kUiDialogMode) & ~(8 | 16));
        UpdateBasicPageStates(page, ctx);
        Repaint(page);
        return TRUE;
      case 2170: {
        DeviceServiceComBlock* block = nullptr;
        if (BYTE* ui = GetSheetUiState(ctx); ui && kSheetHoldsDeviceTalk)
          block = LoadField<DeviceServiceComBlock*>(ui, sheet::kUiDeviceAuthInfo);
        // The device's authentication setting first, asked afresh.
        QueryDeviceAuthSetting(page, GetSheetPrinterHandle(ctx), block, GetSheetDevOptions(ctx), GetSheetUiState(ctx),
                               GetSheetDocSettings(ctx));
        // Credentials are not part of a preset: the sheet changes, the preset stays.
        if (IsMiddleServerAuthSelected(GetSheetDevOptions(ctx))) {
          // The middle server's entries, on the sheet's own copy of the answers.
          if (RunMiddleServerAuthDialog(ctx, page, GetSheetDocSettings(ctx), GetSheetDevOptions(ctx),
                                        GetSheetPrinterHandle(ctx), block) != 1)
            return TRUE;
          NotifyPageChanged(page, ctx);
        } else if (RunPageDialog(page, ctx, 2171, "UserAuthenticDlgProc") == 1) {
          NotifyPageChanged(page, ctx);
        }
        UpdateBasicPageStates(page, ctx);
        Repaint(page);
        return TRUE;
      }
      default: break;
    }
  } else if (code == CBN_SELENDOK) {
    // CBN_SELENDOK arrives when the user settles on an entry, so a list closed without a choice
    // starts neither a pass nor a dialog.
    switch (id) {
      case 1000: return OnPaperSize(page, ctx, false);
      case 1040: return OnPaperSize(page, ctx, true);
      case 1006: return OnPaperSource(page, ctx);
      case 1003: {
        OEMDEV* s = GetSheetDocSettings(ctx);
        const INT16 old = s->nMediaType;
        if (!ReadPaperType(page, ctx)) return TRUE;
        if (Refused(Constrain(page, 1003))) {
          // The order matters: setting, then tray slot, then list, because the list is refreshed
          // from the slot when a definite tray is selected.
          s->nMediaType = old;
          StoreTrayMediaType(ctx);
          RefreshPaperType(page, s);
        }
        DispHint(page, ctx, kPage, TRUE);
        if (s->nMediaType != old) Changed(page, ctx);
        UpdateBasicPageStates(page, ctx);
        Repaint(page);
        return TRUE;
      }
      case 1138: return OnOutputMethod(page, ctx);
      default: break;
    }
  } else if (code == EN_CHANGE && id == 1033) {
    // Stores the number without a constraint pass, which waits until the field loses focus. A
    // fitted zoom written by WriteFitZoom also reaches nScale this way.
    OEMDEV* s = GetSheetDocSettings(ctx);
    const INT16 old = s->nScale;
    ReadZoomValue(page, ctx);
    if (s->nScale != old) Changed(page, ctx);
    UpdateBasicPageStates(page, ctx);
    Repaint(page);
    return TRUE;
  } else if (code == EN_KILLFOCUS && id == 1033) {
    if (Constrain(page, 1033) == kCstRefused) {
      FocusDlgItem(page, 1033);
      SetPageMsgResult(page, TRUE);
    } else {
      DispHint(page, ctx, kPage, TRUE);
      UpdateBasicPageStates(page, ctx);
      Repaint(page);
    }
    return TRUE;
  } else if (code == EN_CHANGE && id == 1011) {
    return OnCopies(page, ctx);
  } else if (code == EN_KILLFOCUS && id == 1011) {
    // Copies have had their pass on each change, so losing the focus leaves nothing to do.
    return TRUE;
  }
  return FALSE;
}

// On PSN_KILLACTIVE a TRUE keeps the page in front. The property sheet sends that notice to the
// active page before PSN_APPLY, so the controls have been read and checked by then; applying
// refreshes the derived paper sizes first and then hands the settings over.
INT_PTR BasicPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateBasicPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return ValidateBasicPage(page, ctx);
  if (code == static_cast<UINT>(PSN_APPLY)) {
    UpdatePaperGeometry(page, ctx);
    ApplySheetChanges(ctx, nullptr);
  } else if (code == static_cast<UINT>(PSN_HELP)) {
    ShowDriverHelp(page, HELP_CONTEXT, 1000);
  }
  return FALSE;
}

// The picture of an output method: image and mask by the method's value.
std::pair<int, int> OutputMethodPicture(INT32 value) {
  switch (value) {
    case 3: return {769, 770};
    case 7: return {771, 772};
    case 8: return {773, 774};
    case 9: return {775, 776};
    case 10: return {777, 778};
    case 11: return {781, 782};
    default: return {767, 768};
  }
}

// Draws from the settings at paint time, not from the controls, which is why handlers invalidate a
// picture after storing its value. Unknown ids return FALSE.
BOOL DrawBasicPageItem(HWND, const void* ctx, const DRAWITEMSTRUCT* item) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  switch (item->CtlID) {
    case 1000: case 1003: case 1006: case 1040:
      return DrawOptionItem(item);
    case 1138: {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(item->itemData);
      // An item id of -1 is an empty combo with no record behind it; it is drawn as value 0, which
      // picks the default picture.
      const auto [image, mask] = OutputMethodPicture(item->itemID == static_cast<UINT>(-1) || !o ? 0 : o->nValue);
      return DrawStripItem(item, image, mask, 0, StripItem::Marked);
    }
    case 1211:
      if (s) DrawPictureItem(item, s->nOrientation == 1 ? 192 : 408, s->nOrientation == 1 ? 193 : 409);
      return TRUE;
    case 1141:
      DrawPictureItem(item, 431, 432);
      return TRUE;
    case 1203:
      if (s) DrawPictureItem(item, s->bCollate ? 194 : 196, s->bCollate ? 195 : 197);
      return TRUE;
    case 1145:
      if (s) DrawPictureItem(item, s->bJobOffset ? 6073 : 6075, s->bJobOffset ? 6074 : 6076);
      return TRUE;
    default:
      return FALSE;
  }
}

// Lists the same combos that DrawBasicPageItem paints, with double height for the output method's
// pictures. A new owner-drawn list needs an entry in both; 0 means no height from this page.
int BasicItemHeight(int control) {
  switch (control) {
    case 1000: case 1003: case 1006: case 1040: return 16;
    case 1138: return 32;
    default: return 0;
  }
}

// The fields are given by position, so their order must follow PageKind. Property_1 is also the
// string table key that InitBasicPage searches.
const PageKind kBasicPage = {kPage,         1,           "Property_1",      kHelpIds,          kReadOnly,
                             &g_BasicTooltip, true,      InitBasicPage,     BasicPageNotify,   BasicPageCommand,
                             DrawBasicPageItem, BasicItemHeight};

}  // namespace

// The page's dialog procedure and, with UpdatePaperGeometry, the part visible outside this unit.
// It adds no handling of its own; RunDocumentPage calls back through the record.
INT_PTR Prc_DocPaper1Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kBasicPage, window, message, wParam, lParam);
}
