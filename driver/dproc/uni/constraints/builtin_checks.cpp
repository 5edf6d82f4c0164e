#include "constraints/builtin_checks.h"

#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "constraints/cst_items.h"
#include "constraints/forced_change.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_eval.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/option_lists.h"
#include "settings/device_library.h"
#include "settings/device_option.h"
#include "settings/host_options.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

namespace {

// Where the sheet's UI state keeps the paper size and output paper size
// from before the change being checked.
constexpr size_t kUiPreviousPaperSize = sheet::kUiPrevPaperSize;
constexpr size_t kUiPreviousOutPaperSize = sheet::kUiPrevOutPaperSize;

// Rows of a per-page list read at most (the list's own count bounds it too).
constexpr DWORD kMaxPerPageRows = 256;

INT32 ReadI32(const BYTE* p, size_t at) {
  INT32 v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
INT16 ReadI16(const BYTE* p, size_t at) {
  INT16 v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// Everything a check reads about the sheet.
struct Sheet {
  void* page = nullptr;
  OEMDEV* s = nullptr;
  DevOptionArea* area = nullptr;
  BYTE* ui = nullptr;
  const ModelTable* mt = g_pModelTable;
  const ConstraintPassContext& pc = g_ConstraintPassContext;

  explicit Sheet(HWND dialog) {
    page = GetDlgUserData(dialog);
    s = GetSheetDocSettings(page);
    area = GetSheetDevOptions(page);
    ui = GetSheetUiState(page);
  }
  bool ok() const { return s && mt; }
  bool emf() const { return area && area->EMFSpool != 0; }
  bool poster() const { return s->bNup && s->nNup >= 7 && s->nNup <= 9; }
  bool booklet() const { return s->nDuplex == 3 || s->nDuplex == 4; }
};

// Message texts. A table that is not loaded gives empty texts.
LPCWSTR Msg(ModelMessageTableId table, INT32 n) {
  const WCHAR* m = GetModelMessage(table, n);
  return m ? m : u"";
}
bool Present(ModelMessageTableId table, INT32 n) { return Msg(table, n)[0] != 0; }

bool Empty(LPCWSTR text) { return !text || text[0] == 0; }

// Header message 1 when the text is still empty.
void HeaderH(ModelMessageTableId table, LPWSTR text, size_t capacity) {
  if (text && !text[0]) AppendTextLineBounded(text, capacity, Msg(table, 1));
}
// Header when the text is empty, without its own closing line-break escape
// (backslash, n), so that the next message follows on the next line with
// no blank line between; a header without that escape is kept whole.
void HeaderH2(ModelMessageTableId table, LPWSTR text, size_t capacity) {
  if (!text || text[0]) return;
  AppendTextLineBounded(text, capacity, Msg(table, 1));
  const size_t n = std::char_traits<char16_t>::length(text);
  if (n >= 2 && text[n - 2] == u'\\' && text[n - 1] == u'n') text[n - 2] = 0;
}
// Header whatever the text holds.
void HeaderH1(ModelMessageTableId table, LPWSTR text, size_t capacity) {
  if (text) AppendTextLineBounded(text, capacity, Msg(table, 1));
}
void Line(ModelMessageTableId table, INT32 n, LPWSTR text, size_t capacity) {
  if (text) AppendTextLineBounded(text, capacity, Msg(table, n));
}
// A message that only counts when the model data has a text for it.
void LineIfPresent(ModelMessageTableId table, INT32 n, LPWSTR text, size_t capacity) {
  if (text && Present(table, n)) AppendTextLineBounded(text, capacity, Msg(table, n));
}

// The layout marks: an option the model does not have is skipped.
void MarkBooklet() { SetOptionUnavailable("DoubleSides", "Booklet", 1); }
void MarkNupPosters() {
  for (LPCSTR o : {"2x2", "3x3", "4x4"}) SetOptionUnavailable("Nup_op", o, 1);
}

// The finishing record of a value in a staple or punch list, with its three
// edge groups; null when the list has none or its records are too short to
// hold the groups.
const FinishingOption* FindFinishing(const void* list, INT32 value) {
  for (int i = 0; const FeatureOptionHead* r = OptionListAt(list, i); ++i) {
    if (r->nValue != value) continue;
    if (r->cbSize < static_cast<INT32>(sizeof(FinishingOption))) return nullptr;
    return reinterpret_cast<const FinishingOption*>(r);
  }
  return nullptr;
}

int EdgeGroup(INT32 edge) { return edge >= kLeftBinding && edge <= kTopBinding ? edge - kLeftBinding : -1; }

INT32 GroupValue(const FinishingOption* f, int group, int field) { return f->Position[group * kEdgeGroupSize + field]; }

INT32 PreviousSize(const void* page, size_t at) {
  const BYTE* ui = GetSheetUiState(page);
  return ui ? ReadI32(ui, at) : 0;
}

// The device library's answers; a library or entry that is missing lets
// the setting stay and the message show, as the library of this system does.
using ChkFn = decltype(&DDProc_Chk_AvailableStaple);
using ChkPunchFn = decltype(&DDProc_Chk_AvailablePunch);

int AskDevice(DeviceEntryId id, const void* page, UINT controlId) {
  auto fn = DeviceLibraryFunction<ChkFn>(id);
  if (!fn) return 1;
  return fn(page, controlId, PreviousSize(page, kUiPreviousPaperSize), PreviousSize(page, kUiPreviousOutPaperSize));
}

int AskDevicePunch(INT32 edge, const void* page, UINT controlId) {
  auto fn = DeviceLibraryFunction<ChkPunchFn>(kDDProc_Chk_AvailablePunch);
  if (!fn) return 1;
  return fn(edge, page, controlId, PreviousSize(page, kUiPreviousPaperSize),
            PreviousSize(page, kUiPreviousOutPaperSize), g_pDeviceOptionTable);
}

INT32 EdgeChange(const void* list, INT32 value, INT32 edge, INT32* forced) {
  const int g = EdgeGroup(edge);
  const FinishingOption* f = g >= 0 ? FindFinishing(list, value) : nullptr;
  if (!f || !GroupValue(f, g, kEdgeGroupAllowed)) return 0;
  if (forced) *forced = GroupValue(f, g, kEdgeGroupForced);
  return GroupValue(f, g, kEdgeGroupChangeMsg);
}

// The per-page working entry's tab paper column.
INT32 WorkingTabPaper() { return ReadI32(g_PerPageWorkingEntry, kPerPageTabPaperAt); }

// Empties a caller's list.
void ClearList(ForcedChange* list) {
  for (int i = 0; list && i < kForcedChangeListRecords; ++i) list[i] = ForcedChange{};
}

// Adds a record for the first item of the control when it has a bound field.
void AddRecord(ForcedChange* list, int* count, int* hasRecords, UINT32 controlId, INT32 value) {
  if (!list || *count >= kForcedChangeListRecords - 1) return;
  const int item = FindConstraintItemByControl(controlId);
  if (item < 0 || !g_pConstraintItems[item].pField) return;
  const ConstraintItem& it = g_pConstraintItems[item];
  list[*count] = ForcedChange{controlId, it.pField, static_cast<UINT32>(it.nValueType), value, item};
  ++*count;
  if (hasRecords) *hasRecords = 1;
}

// The host's layout switch of the sheet's document block; other sheets have
// none and allow layout.
bool HostAllowsLayout(const void* page) {
  const BYTE* block = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::PsDocument: return IsHostLayoutAllowed(block) != FALSE;
    case SheetKind::PsPrinter: {
      const BYTE* doc;
      std::memcpy(&doc, block + sheet::kPrnDocBlock, sizeof doc);
      return !doc || IsHostLayoutAllowed(doc) != FALSE;
    }
    default: return true;
  }
}

bool IsCopyProtectColourControl(UINT id) { return id == 1833 || id == 1060 || id == 1061; }

}  // namespace

int MapPerPageStapleMode(INT32 value, INT32* mode) {
  static const INT32 kValues[] = {257, 258, 261, 262, 263, 264, 265, 266};
  for (INT32 i = 0; i < 8; ++i)
    if (kValues[i] == value) {
      if (mode) *mode = i + 1;
      return 1;
    }
  return 0;
}

INT32 GetStapleEdgeMessage(const ModelTable* mt, INT32 mode, INT32 edge) {
  const int g = EdgeGroup(edge);
  if (!mt || g < 0) return 0;
  const FinishingOption* f = FindFinishing(mt->pStapleList, mode);
  return f ? GroupValue(f, g, kEdgeGroupConflictMsg) : 0;
}

INT32 GetStapleEdgeChange(const ModelTable* mt, INT32 mode, INT32 edge, INT32* forced, const void* page,
                          UINT controlId) {
  if (forced) *forced = 0;
  if (!mt || !AskDevice(kDDProc_Chk_AvailableStaple, page, controlId)) return 0;
  return EdgeChange(mt->pStapleList, mode, edge, forced);
}

INT32 GetPunchEdgeChange(const ModelTable* mt, INT32 punch, INT32 edge, INT32* forced, const void* page,
                         UINT controlId) {
  if (forced) *forced = 0;
  if (!mt || !AskDevicePunch(edge, page, controlId)) return 0;
  return EdgeChange(mt->pHolePunchList, punch, edge, forced);
}

int IsPunchInUse(const void* page) {
  const OEMDEV* s = GetSheetDocSettings(page);
  const ModelTable* mt = g_pModelTable;
  if (!s) return 0;
  if (s->bPunch) return 1;
  if (!mt || !mt->bPerPageSetting || !mt->bPPSHolePunch || !s->CoverMFP.bUsePerPageSet) return 0;
  const BYTE* ui = GetSheetUiState(page);
  if (!ui) return 0;
  // The list whose id the settings name; the first list when none has it.
  const INT32 id = s->CoverMFP.nPerPageList;
  const int index = id >= 1 && id <= kInterSheetLists ? id - 1 : 0;
  InterSheetListBlock* block;
  std::memcpy(&block, ui + sheet::kUiInterSheetLists + sizeof(void*) * size_t(index), sizeof block);
  if (!block || !block->pRows) return 0;
  const DWORD claimed = block->nRows;  // a packed field: read by value
  const DWORD rows = claimed < kMaxPerPageRows ? claimed : kMaxPerPageRows;
  for (DWORD r = 0; r < rows; ++r)
    // A row counts when it punches with the job's hole count (its value "as
    // the job" could only count while the job punches, handled above).
    if (ReadI16(block->pRows + size_t(r) * kInterSheetRowBytes, kPerPageHolePunchAt) == 1) return 1;
  return 0;
}

int IsLargeCustomPaper(const ModelTable* mt, const OEMDEV* s) {
  if (!mt || !s) return 0;
  if ((s->nPaperSize & 0x1000) && ClassifyUserPaperSize(mt, s->sizServerPaper.cx, s->sizServerPaper.cy) == 3) return 1;
  if (s->nPaperSize == kUserPaperId &&
      ClassifyUserPaperSize(mt, s->sizInUserDefPaperMM.cx, s->sizInUserDefPaperMM.cy) == 3)
    return 1;
  return 0;
}

int HasBuiltInChangeCheck(HWND, UINT controlId) {
  if (g_pModelTable && g_pModelTable->b4Bind) return 0;
  switch (controlId) {
    case 1000: case 1020: case 1023: case 1025: case 1040: case 1046: case 1296: case 1779: return 1;
    default: return 0;
  }
}

int CheckFinishingEdgeConflict(HWND dialog, const OEMDEV* s, UINT controlId, ModelMessageTableId table, LPWSTR text,
                               size_t capacity) {
  const ModelTable* mt = g_pModelTable;
  if (!s || !mt) return 0;
  const INT32 edge = GetBindingEdge(mt, s->nOrientation, s);
  if (!text || !GetModelMessage(table, 0)) return 0;
  const void* list = nullptr;
  INT32 value = 0;
  switch (controlId) {
    case 1047: list = mt->pStapleList, value = s->nStapleMode; break;
    case 1050: list = mt->pHolePunchList, value = s->nPunchNum; break;
    case 1610:
      if (g_PerPageColumnId != 3 || !MapPerPageStapleMode(ReadI16(g_PerPageWorkingEntry, kPerPageStapleAt), &value))
        return 0;
      list = mt->pStapleList;
      break;
    default: return 0;
  }
  (void)dialog;
  const int g = EdgeGroup(edge);
  const FinishingOption* f = g >= 0 ? FindFinishing(list, value) : nullptr;
  const INT32 message = f ? GroupValue(f, g, kEdgeGroupConflictMsg) : 0;
  if (!message) return 0;
  HeaderH(table, text, capacity);
  Line(table, message, text, capacity);
  return 1;
}

int CheckBuiltInConflicts(HWND dialog, UINT id, LPWSTR text, size_t capacity, int collect) {
  Sheet sh(dialog);
  if (!sh.ok()) return 0;
  const OEMDEV& s = *sh.s;
  const ModelTable& mt = *sh.mt;
  const ConstraintPassContext& pc = sh.pc;
  const ModelMessageTableId T = kCstMessageStr;
  const bool collecting = collect && text;
  int result = 0;
  auto add = [&](INT32 n) {
    HeaderH(T, text, capacity);
    Line(T, n, text, capacity);
    result = 1;
  };

  // Finishing positions against the binding edge.
  if (collecting && (((id == 1047 || id == 1050) && !mt.b4Bind) || id == 1610))
    result |= CheckFinishingEdgeConflict(dialog, sh.s, id, T, text, capacity);

  // Posters and booklets need EMF spooling and the host's layout.
  const bool posterChosen = id == 1025 && sh.poster();
  const bool bookletChosen = id == 1286 && sh.booklet() && mt.bBookletByDriver == 1;
  const bool hostAllowsLayout = HostAllowsLayout(sh.page);
  if (pc.RawOnlySpooling || (!pc.FaxSheet && !hostAllowsLayout)) {
    if (!pc.FaxSheet) {
      if (collecting && (posterChosen || bookletChosen)) add(pc.RawOnlySpooling ? 71 : 70);
      if (mt.bBookletByDriver) MarkBooklet();
      MarkNupPosters();
    }
  } else if (!s.bScaleAuto) {
    if (collecting && id == 1286 && !pc.FaxSheet && sh.booklet() && mt.bBookletByDriver) add(72);
    if (!pc.FaxSheet && mt.bBookletByDriver) MarkBooklet();
  }
  if (!s.bScaleAuto) {
    if (collecting && posterChosen && mt.bPoster) add(72);
    MarkNupPosters();
  }

  // A per-page row printed as a chapter start must begin at page 1.
  if (text && id == 1610 && ReadI32(g_PerPageWorkingEntry, kPerPagePrintTypeAt) == 4) {
    WCHAR pages[kPerPageTextUnits + 1] = {};
    std::memcpy(pages, g_PerPageWorkingEntry + kPerPageTextAt, kPerPageTextUnits * sizeof(WCHAR));
    if (std::u16string_view(pages) != u"1") add(140);
  }

  // Host overlays on a printer reached through a server.
  if (mt.nOverlayDlgType == 2 && pc.FaxSheet) {
    const bool remoteEmf = pc.RemotePrinter && mt.bEMFSpool && sh.emf();
    const bool onSwitch = text && id == 3104;
    if (!pc.VistaOrLater && remoteEmf) {
      SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Create", 1);
      if (onSwitch && s.nOverlay_Switch_op == 1) add(141);
    }
    if (remoteEmf) {
      SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Print", 1);
      if (onSwitch && s.nOverlay_Switch_op == 2) add(141);
    }
    if (pc.VistaOrLater && pc.RemotePrinter && s.bWmk) {
      SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Print", 1);
      if (onSwitch && s.nOverlay_Switch_op == 2) add(142);
    }
    if (pc.VistaOrLater && pc.RemotePrinter && s.CoverMFP.bUsePerPageSet && IsPerPageListUsed(sh.page)) {
      SetOptionUnavailable("Overlay_Switch", "Ovl_Host_Print", 1);
      if (onSwitch && s.nOverlay_Switch_op == 2) add(143);
    }
  }

  // Password copy needs the job to reach the device as EMF.
  if (pc.FaxSheet && !pc.VistaOrLater && pc.RemotePrinter && mt.bEMFSpool && sh.emf() && mt.nCopyProtect == 2 &&
      s.bCopyProtect) {
    SetOptionUnavailable("CopyProtect_op", "CP_PasswordCopy", 1);
    if (text && id == 3175 && s.nCSE_CopyProtectOp == 2) add(141);
  }

  // Overlay pages with the two-page overlay on.
  if (text && mt.nSoftOverlayDlgType == 2 && s.bEnable2p && id == 1272 && s.nOverlay != 2) add(145);

  // Large custom paper cannot be printed on an output size derived from it.
  if (mt.bUseLargeCustomPaper) {
    const int large = IsLargeCustomPaper(sh.mt, sh.s);
    SetOptionUnavailable("OutPaperSize", "UsePaperSize", large);
    SetOptionUnavailable("OutPaperSize", "PaperSizeTwice", large);
    if (large && text && id == 1040 && (s.nOutPaperSize == kUsePaperSize || s.nOutPaperSize == kPaperSizeTwice)) {
      Line(T, 2, text, capacity);
      Line(T, 146, text, capacity);
      result = 1;
    }
  }

  // The copy-protect stamp prints in colour only on a colour job.
  if (text && mt.nCopyProtect == 256 && id == 2157 && s.nColorMode == 1 && s.nCPE_CP_Color != 1) {
    HeaderH1(T, text, capacity);
    Line(T, 147, text, capacity);
    result = 1;
  }
  return result;
}

int CollectBuiltInChanges(HWND dialog, UINT id, ForcedChange* list, LPWSTR text, size_t capacity, int showMessages,
                          int* hasRecords) {
  ClearList(list);
  if (hasRecords) *hasRecords = 0;
  Sheet sh(dialog);
  if (!sh.ok()) return 0;
  const OEMDEV& s = *sh.s;
  const ModelTable& mt = *sh.mt;
  const ConstraintPassContext& pc = sh.pc;
  const ModelMessageTableId T = kChgMessageStr;
  int counted = 0;
  bool added = false;
  INT32 stapleValue = 0, punchValue = 0;

  // Staple and punch positions that the new binding edge does not allow.
  if (id == 1046 || s.nBinding == kAutoBinding) {
    const INT32 edge = GetBindingEdge(sh.mt, s.nOrientation, sh.s);
    // The device may keep the message back on a model that prints two pages
    // per sheet, when the change came from the layout and the job folds.
    const bool quietCase = FindOptionByKey(mt.pOutPaperSizeList, "PaperSizeTwice") &&
                           (id == 1296 || id == 1230 || id == 1286 || s.bLayout) &&
                           (s.bMusenToji || s.nDuplex == 4);
    const int staple = FindConstraintItemIndex(u"Staple_op", nullptr);
    if (staple >= 0 && g_pConstraintItems[staple].nPendingValue == -1) {
      INT32 value = 0;
      const INT32 n = GetStapleEdgeChange(sh.mt, s.nStapleMode, edge, &value, sh.page, id);
      if (n) {
        ++counted;
        stapleValue = value;
        if (s.bStaple && !(quietCase && !AskDevice(kDDProc_Chk_ChangeMessage_Staple, sh.page, id))) {
          HeaderH(T, text, capacity);
          Line(T, n, text, capacity);
          added = true;
        }
      }
    }
    const int punch = FindConstraintItemIndex(u"HolePunch_op", nullptr);
    if (punch >= 0 && g_pConstraintItems[punch].nPendingValue == -1) {
      INT32 value = 0;
      const INT32 n = GetPunchEdgeChange(sh.mt, s.nPunchNum, edge, &value, sh.page, id);
      if (n) {
        ++counted;
        punchValue = value;
        if (IsPunchInUse(sh.page) && !(quietCase && !AskDevice(kDDProc_Chk_ChangeMessage_Punch, sh.page, id))) {
          HeaderH(T, text, capacity);
          Line(T, n, text, capacity);
          added = true;
        }
      }
    }
  }

  const bool fax = pc.FaxSheet != 0;
  const bool remote = pc.RemotePrinter != 0;
  const bool vista = pc.VistaOrLater != 0;

  // Turning EMF spooling off takes password copy away.
  if (fax && !vista && remote && mt.bEMFSpool && mt.nCopyProtect == 2 && id == 2266 && sh.emf() && s.bCopyProtect &&
      s.nCSE_CopyProtectOp == 2) {
    HeaderH2(T, text, capacity);
    LineIfPresent(T, 168, text, capacity);
    ++counted;
    added = true;
  }

  // EMF spooling and overlays on a printer reached through a server.
  const bool overlayWithPages =
      ((mt.nOverlayDlgType == 2 && s.nOverlay_Switch_op == 2) || (mt.nOverlayDlgType != 2 && s.bOverlay)) &&
      (s.bWmk || (s.CoverMFP.bUsePerPageSet && WorkingTabPaper()));
  if (fax && remote && vista) {
    if (id == 2266 && sh.emf()) {
      HeaderH2(T, text, capacity);
      LineIfPresent(T, mt.nOverlayDlgType == 2 ? 164 : 153, text, capacity);
      ++counted;
      added = true;
    }
    if ((id == 1208 || id == 1610 || id == 1149) && overlayWithPages) {
      HeaderH2(T, text, capacity);
      LineIfPresent(T, mt.nOverlayDlgType == 2 ? 162 : 160, text, capacity);
      ++counted;
      added = true;
    }
  } else if (fax && remote && id == 2266 && sh.emf()) {
    HeaderH2(T, text, capacity);
    if (mt.nOverlayDlgType == 2) {
      for (INT32 n : {163, 164, 154}) LineIfPresent(T, n, text, capacity);
    } else {
      for (INT32 n : {152, 153}) LineIfPresent(T, n, text, capacity);
    }
    added = true;
  }

  // Fixed secure print needs EMF spooling; said only when nothing else is.
  if (fax && remote && !vista && sh.area) {
    if (Empty(text) && id == 2583 && sh.emf() && sh.area->FixSecurePrint && mt.nFixSecurePrint != 0) {
      HeaderH2(T, text, capacity);
      LineIfPresent(T, 149, text, capacity);
      ++counted;
      added = true;
    }
    if (Empty(text) && mt.nFixSecurePrint == 2 && sh.emf() &&
        IsDevOptionSetTo(sh.area, g_pDeviceOptionTable, "OpFixSecurePrint", "EnaOpFixSecurePrint")) {
      HeaderH2(T, text, capacity);
      LineIfPresent(T, 149, text, capacity);
      ++counted;
      added = true;
    }
  }

  // Zoom and N-up style against a poster.
  const bool posterCase = id != 2266 && sh.poster() && mt.bPoster && !s.bScaleAuto;
  const bool posterZoom = posterCase && (id == 1227 || id == 1228);
  const bool posterStyle = posterCase && id == 1779;
  if (posterZoom || posterStyle) {
    HeaderH2(T, text, capacity);
    LineIfPresent(T, posterZoom ? 73 : 74, text, capacity);
    ++counted;
    added = true;
  }

  // Overlay pages with the two-page overlay on.
  const bool overlayPages = mt.nSoftOverlayDlgType == 2 && id == 3168 && s.bEnable2p && s.nOverlay != 2;
  if (overlayPages) {
    HeaderH2(T, text, capacity);
    LineIfPresent(T, 165, text, capacity);
    ++counted;
    added = true;
  }

  // A large custom paper resets an output size derived from it.
  const bool largePaper = id == 1000 && mt.bUseLargeCustomPaper && IsLargeCustomPaper(sh.mt, sh.s) &&
                          (s.nOutPaperSize == kUsePaperSize || s.nOutPaperSize == kPaperSizeTwice);
  if (largePaper) {
    Line(T, s.nOutPaperSize == kUsePaperSize ? 170 : 171, text, capacity);
    Line(T, 172, text, capacity);
    ++counted;
    added = true;
  }

  // A colour copy-protect stamp on a job that is no longer in colour.
  const bool stampColour =
      IsCopyProtectColourControl(id) && mt.nCopyProtect == 256 && s.nColorMode == 1 && s.nCPE_CP_Color != 1;
  if (stampColour) {
    HeaderH1(T, text, capacity);
    Line(T, 173, text, capacity);
    ++counted;
    added = true;
  }

  if (counted && list) {
    ForcedChange* out = list;
    int n = 0;
    if (stapleValue) AddRecord(out, &n, hasRecords, 1047, stapleValue);
    if (punchValue) AddRecord(out, &n, hasRecords, 1050, punchValue);
    if (fax && remote && vista && s.bOverlay && (s.bWmk || (s.CoverMFP.bUsePerPageSet && WorkingTabPaper())))
      AddRecord(out, &n, hasRecords, 1205, 0);
    if (posterZoom) AddRecord(out, &n, hasRecords, 1779, 0);
    if (posterStyle) AddRecord(out, &n, hasRecords, 1025, 1);
    if (overlayPages) AddRecord(out, &n, hasRecords, 1272, 2);
    if (largePaper) AddRecord(out, &n, hasRecords, 1040, g_DefaultDocSettings.nPaperSize);
    if (stampColour) AddRecord(out, &n, hasRecords, 2157, 1);
  }
  return added && showMessages ? 1 : 0;
}

void CollectSilentChanges(HWND dialog, UINT id, ForcedChange* list, int* hasRecords) {
  ClearList(list);
  if (hasRecords) *hasRecords = 0;
  Sheet sh(dialog);
  if (!sh.ok() || !list) return;
  const OEMDEV& s = *sh.s;
  const ModelTable& mt = *sh.mt;
  const ConstraintPassContext& pc = sh.pc;
  ForcedChange* out = list;
  int n = 0;
  const bool fax = pc.FaxSheet != 0, remote = pc.RemotePrinter != 0, vista = pc.VistaOrLater != 0;

  // Per-page settings and overlays that a server's EMF path cannot carry.
  if (fax && remote && mt.bEMFSpool && sh.emf()) {
    if (!vista) {
      AddRecord(out, &n, hasRecords, 1159, 0);
      AddRecord(out, &n, hasRecords, 1276, 0);
    }
    AddRecord(out, &n, hasRecords, 1205, 0);
  }

  // The host overlay switch goes off where a check forbids its choice.
  if (mt.nOverlayDlgType == 2 && fax) {
    const bool remoteEmf = remote && mt.bEMFSpool && sh.emf();
    const INT32 op = s.nOverlay_Switch_op;
    if ((!vista && remoteEmf && op == 1) || (remoteEmf && op == 2) || (vista && remote && s.bWmk && op == 2) ||
        (vista && remote && s.CoverMFP.bUsePerPageSet && IsPerPageListUsed(sh.page) && op == 2))
      AddRecord(out, &n, hasRecords, 3104, 0);
  }

  // Fixed secure print keeps EMF spooling on.
  if (fax && remote && !vista && IsSecurePrintFixed(sh.mt, sh.area, g_pDeviceOptionTable))
    AddRecord(out, &n, hasRecords, 2266, 0);

  if (mt.bUseLargeCustomPaper && IsLargeCustomPaper(sh.mt, sh.s) &&
      (s.nOutPaperSize == kUsePaperSize || s.nOutPaperSize == kPaperSizeTwice))
    AddRecord(out, &n, hasRecords, 1040, g_DefaultDocSettings.nPaperSize);

  if (mt.nCopyProtect == 256 && IsCopyProtectColourControl(id) && s.nColorMode == 1 && s.nCPE_CP_Color != 1)
    AddRecord(out, &n, hasRecords, 2157, 1);
}
