// The Quality page (template 105): colour mode (radio buttons or a list, as
// the model chooses) and the second colour, colour matching, resolution,
// pattern, compression, luster, toner save, point-4 characters, diminished
// barcodes, colour separation, edge strength, print black, auto trapping and
// black overprint, and the buttons of the colour adjustment and font setting
// dialogs. Also the readers and refreshers of its shared controls.
#include <cstddef>
#include <cstring>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "model/device_options.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "mytab/mytab_host.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

#if !defined(KIT_S)

namespace {

constexpr INT32 kPage = 105;
// One handle serves the whole module: Constrain passes it by value, while revalidation and the
// page record receive its address.
HWND g_QualityTooltip;
// Set afresh by InitQualityPage and read by UpdateQualityPageStates. It stays false when the
// printer handle or the printer name cannot be had.
bool g_MonoDriver;

constexpr int kColour = 1060, kGrey = 1061, kColourGroup = 1292, kModeList = 1833, kTwoColours = 1835,
              kMatch = 1028, kResolution = 1013, kPattern = 1307, kCompress = 1300, kGlossy = 1298,
              kTonerSave = 1009, kPoint4 = 2256, kBarcode = 2258, kSeparation = 1310, kEdgeOn = 2347,
              kEdgeKind = 2348, kBlackOn = 2355, kBlackKind = 2356, kTrapping = 3156, kOverprintOn = 3157,
              kOverprintKind = 3158, kColourAdjust = 1295, kFontSetting = 1301, kDefault = 1032;

// Pairs of control id and help topic, closed by 0, 0. Controls that belong together share a topic:
// 1165, 1297 and 1013 all lead to 6050.
constexpr INT32 kHelpIds[] = {
    1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1292, 6010, 1060, 6010, 1061, 6010, 1832, 6500, 1833, 6500,
    2280, 6500, 1834, 6510, 1835, 6510, 2355, 6081, 2354, 6081, 2356, 6081, 1295, 6020, 1117, 6030, 1019, 6030,
    1028, 6030, 1119, 6040, 1007, 6040, 1165, 6050, 1297, 6050, 1013, 6050, 1167, 6060, 1009, 6060, 2257, 6061,
    2256, 6061, 2259, 6062, 2258, 6062, 1168, 6070, 1310, 6070, 1299, 6080, 1300, 6080, 2544, 6080, 1301, 6090,
    1129, 6100, 1304, 6110, 1307, 6110, 2213, 6120, 1298, 6120, 2347, 6086, 2346, 6086, 2348, 6086, 3156, 6087,
    3159, 6087, 3157, 6088, 3160, 6088, 3158, 6088, 1201, 9520, 1130, 11000, 1032, 9510, 1199, -1, 1236, -1,
    1123, -1, 1069, -1, 1135, -1, 1074, -1, 1015, -1, 1016, -1, 0, 0};
// Ends with 0. The list goes to DisableReadOnlyControls and is also part of the page record.
constexpr INT32 kReadOnly[] = {1236, 1123, 1130, 1131, 1132, 1133, 1134, 1292, 1060, 1061, 1832, 1833,
                               1834, 1835, 2355, 2356, 1019, 1028, 1165, 1013, 1304, 1307, 1298, 1310,
                               1009, 2256, 2258, 1299, 3156, 3157, 3158, 1300, 1129, 1032, 0};

// Without a loaded model table the callers get a value-initialised one, so they can test its flags
// and lists without a null check.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// A missing control reads as unchecked, because a message to a null window returns 0.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// The control is the one the user changed; 0 is passed where no single control started the check,
// as on activation and after Default.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_QualityTooltip, static_cast<WORD>(control), -1); }
// Only these two results make OnSetting take a change back; with any other result the new value
// stands.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
// The preview is a child window of its own, so it is invalidated separately from the page.
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, 1236)) InvalidateRect(preview, nullptr, FALSE);
}
// Value 1 means the list. With 0 UpdateQualityPageStates hides the mode controls altogether, and
// other values use the radio buttons.
bool ModeIsList() { return Model().nSelectColorUI == 1; }
// The colour button (1007, kept hidden on these sheets) opens the ICM dialog
// for ICM matching and the colour setting dialog for custom matching.
constexpr int kColourButton = 1007;
constexpr INT32 kMatchIcm = 7, kMatchCustom = 8;
bool TwoColoursOffered() { return ModeIsList() && Model().bSelectColor2Color; }

// --- Fields ---

enum class Kind { Check, Combo, List };
// Ties a control to one byte of the settings, so that reading, refreshing, undoing and resetting
// can share the same code. The offset must name a one-byte member, because At touches a single
// BYTE.
struct Field {
  int control;
  Kind kind;
  size_t offset;
  // Tells OnSetting to repaint the page and its preview after this control was used.
  bool repaint;
};
// The colour mode is absent because two buttons and a list share its byte. Matching, resolution
// and compression have their own readers and refreshers, yet need an entry here so that OnSetting
// can save and restore their byte.
const Field kFields[] = {
    {kTwoColours, Kind::Combo, offsetof(OEMDEV, nSelectTwoColors), false},
    {kMatch, Kind::List, offsetof(OEMDEV, nColorMatch), true},
    {kResolution, Kind::Combo, offsetof(OEMDEV, byResolution), false},
    {kPattern, Kind::Combo, offsetof(OEMDEV, nColorPattern), false},
    {kCompress, Kind::Combo, offsetof(OEMDEV, nCompressMode), false},
    {kGlossy, Kind::Check, offsetof(OEMDEV, bGlossyMode), true},
    {kTonerSave, Kind::Check, offsetof(OEMDEV, bTonerSave), true},
    {kPoint4, Kind::Check, offsetof(OEMDEV, bPoint4Char), true},
    {kBarcode, Kind::Check, offsetof(OEMDEV, bDiminBarcode), true},
    {kSeparation, Kind::Check, offsetof(OEMDEV, bColorSeparation), true},
    {kEdgeOn, Kind::Check, offsetof(OEMDEV, bEdgeType), true},
    {kEdgeKind, Kind::Combo, offsetof(OEMDEV, nEdgeType), false},
    {kBlackOn, Kind::Check, offsetof(OEMDEV, bPrintBlack), true},
    {kBlackKind, Kind::Combo, offsetof(OEMDEV, nPrintBlack), false},
    {kTrapping, Kind::Check, offsetof(OEMDEV, bAutoTrapping), true},
    {kOverprintOn, Kind::Check, offsetof(OEMDEV, bBlackOverPrint), true},
    {kOverprintKind, Kind::Combo, offsetof(OEMDEV, nBlackOverPrint), false},
};
// Null means the control has no byte of its own in the table; the callers then do nothing, except
// OnSetting, which handles the colour mode itself.
const Field* FieldOf(int control) {
  for (const Field& f : kFields)
    if (f.control == control) return &f;
  return nullptr;
}
// Returns a reference, so one expression serves for reading, storing and undoing a setting.
BYTE& At(OEMDEV* s, const Field& f) { return reinterpret_cast<BYTE*>(s)[f.offset]; }

// The item data of the option combos is the option entry itself, so the value comes from the entry
// and not from the position. Callers must test for null.
const FeatureOptionHead* Selected(HWND page, int id) {
  return static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, id)));
}

// Looks for the option value, not the index: in a list with the values 0, 7, 8 the value 7 selects
// index 1.
void SelectListBoxByValue(HWND list, INT32 value) {
  if (!list) return;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    // LB_ERR is -1, which is not null as a pointer, so it needs its own test before the entry is
    // read.
    if (o && reinterpret_cast<LRESULT>(o) != LB_ERR && o->nValue == value) {
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  // No entry has the value, so the selection is cleared; ReadColourMatch then finds nothing
  // selected and leaves the setting alone.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

}  // namespace

namespace {

// --- Refreshers and readers of the page's own controls ---

void RefreshColourMode(HWND page, const OEMDEV* s) {
  if (ModeIsList()) {
    SelectItemByValue(Item(page, kModeList), s->nColorMode);
  } else if (s->nColorMode == 0 || s->nColorMode == 1) {
    // The buttons know only modes 0 and 1. For another mode both keep the state they had.
    Check(page, kColour, s->nColorMode == 0);
    Check(page, kGrey, s->nColorMode == 1);
  }
}

// Carries a setting to its control, the reverse of Read. Four controls go through their own
// helpers; the others take the byte found through the field table. A control missing from the page
// is skipped.
void Refresh(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, control)) return;
  switch (control) {
    case kResolution: SetResolutionCombo(page, ctx); return;
    case kCompress: SetCompressModeCombo(page, ctx); return;
    case kBlackKind: SetPrintBlackCombo(page, ctx); return;
    case kMatch: SelectListBoxByValue(Item(page, kMatch), s->nColorMatch); return;
    default: break;
  }
  const Field* f = FieldOf(control);
  if (!f) return;
  if (f->kind == Kind::Check) Check(page, control, At(s, *f) != 0);
  else SelectItemByValue(Item(page, control), At(s, *f));
}

// The colour matching: the value, and on the PostScript document sheet the
// ICM method that goes with it and the host's ICM item.
bool ReadColourMatch(HWND page, const void* ctx) {
  // A missing list counts as success, since there is nothing to read. False means that no entry is
  // selected, and then no setting has been touched.
  OEMDEV* s = GetSheetDocSettings(ctx);
  HWND list = Item(page, kMatch);
  if (!s || !list) return true;
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  if (!o || reinterpret_cast<LRESULT>(o) == LB_ERR) return false;
  s->nColorMatch = static_cast<BYTE>(o->nValue);
  if (GetSheetKind(ctx) == SheetKind::PsDocument) {
    // Method 1 goes with every matching but 7. On a change to 7 only method 1 is replaced by 2, so
    // a method already picked, such as 3, survives.
    if (s->nColorMatch == 7) {
      if (s->ColorICM.nMethod == 1) s->ColorICM.nMethod = 2;
    } else {
      s->ColorICM.nMethod = 1;
    }
    // The host's item counts from 0 and nMethod from 1: method 1 is sent as 0, method 2 as 1.
    SetDrvOptItemSel(ctx, 10, s->ColorICM.nMethod - 1);
  }
  return true;
}

// Stores what a control shows. Absent or unknown controls return true; false means a list or combo
// had no usable selection, and the setting keeps its old value.
bool Read(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, control)) return true;
  switch (control) {
    // The colour button alone decides for both: checked gives 0, anything else 1. That is why
    // ReadQualityPage can ask for kColour only.
    case kColour: case kGrey: s->nColorMode = Checked(page, kColour) ? 0 : 1; return true;
    case kResolution: return GetResolutionCombo(page, ctx);
    case kCompress: return GetCompressModeCombo(page, ctx);
    case kPattern: return GetColorPatternCombo(page, ctx);
    case kMatch: return ReadColourMatch(page, ctx);
    case kModeList: {
      const FeatureOptionHead* o = Selected(page, kModeList);
      if (!o) return false;
      s->nColorMode = static_cast<BYTE>(o->nValue);
      return true;
    }
    default: break;
  }
  const Field* f = FieldOf(control);
  if (!f) return true;
  if (f->kind == Kind::Check) {
    At(s, *f) = Checked(page, control) ? 1 : 0;
    return true;
  }
  const FeatureOptionHead* o = Selected(page, control);
  if (!o) return false;
  At(s, *f) = static_cast<BYTE>(o->nValue);
  return true;
}

// Sets which controls can be used under the current settings. The steps run from general to
// specific and later ones override earlier ones, so their order matters. It has to run again after
// any change to the colour mode or black overprint.
void UpdateQualityPageStates(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  // Mode 2 is the one that needs the second colour. Its controls and the information control 2220
  // take turns: showing one side hides the other.
  if (s->nColorMode == 2 && Model().bSelectColor2Color) {
    EnableVisibleWindow(Item(page, 1834), TRUE);
    EnableVisibleWindow(Item(page, kTwoColours), TRUE);
    if (HWND info = Item(page, 2220)) ShowWindow(info, SW_HIDE);
  } else {
    EnableVisibleWindow(Item(page, 1834), FALSE);
    EnableVisibleWindow(Item(page, kTwoColours), FALSE);
    ShowEnableDlgItem(page, 2220, TRUE);
  }
  EnableWebLinkButton(page, ctx);
  static constexpr int kModeControls[] = {1832, 1833, 2280, 1834, 1835, 1060, 1061, 1292};
  // A model without a colour choice loses all the mode controls, including 2220, which the step
  // above may just have shown.
  if (Model().nSelectColorUI == 0) {
    for (int id : kModeControls) ShowEnableDlgItem(page, id, FALSE);
    ShowEnableDlgItem(page, 2220, FALSE);
  } else if (g_MonoDriver) {
    // On a mono driver the mode controls are only disabled; this loop does not hide them.
    for (int id : kModeControls)
      if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
    if (HWND info = Item(page, 2220)) ShowWindow(info, SW_HIDE);
  }
  EnableVisibleWindow(Item(page, 1299), TRUE);
  EnableVisibleWindow(Item(page, 1300), TRUE);
  for (int id : {2355, 2356, 2354})
    if (HWND c = Item(page, id)) EnableWindow(c, FALSE);
  // Mode 1 is the grey button. Trapping and overprint are offered in every other mode, each only
  // if the model has it.
  const bool colour = s->nColorMode != 1;
  if (Model().bAutoTrapping) EnableVisibleWindow(Item(page, kTrapping), colour);
  if (Model().bBlackOverPrint) EnableVisibleWindow(Item(page, kOverprintOn), colour);
  // The overprint kind also depends on its check box: in mode 0 with overprint off, the box is
  // enabled while this combo is not.
  if (Model().bBlackOverPrintOp) EnableVisibleWindow(Item(page, kOverprintKind), colour && s->bBlackOverPrint);
  // Has to come last, or the enabling above would open controls again on a read-only sheet.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

void FillLists(HWND page) {
  // Runs on each activation, so the matching list is emptied first; otherwise its entries would
  // double. Redrawing is off meanwhile to avoid flicker.
  if (HWND list = Item(page, kMatch)) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; const FeatureOptionHead* o = OptionListAt(g_ColorSettingList, i); ++i) {
      const auto* f = reinterpret_cast<const FeatureOption*>(o);
      // The buffer starts zeroed, so whatever the copy leaves uncovered ends the text.
      WCHAR name[49] = {};
      std::memcpy(name, f->szName, sizeof f->szName);
      const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // The entry is attached at the position the list box reports, which need not be i. A
      // negative result means the text was not added. The list keeps a pointer to the entry, not a
      // copy, so the option list must outlive it.
      if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(f));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  }
  FillOptionCombo(Item(page, kResolution), Model().pResolutionList);
  FillOptionCombo(Item(page, kCompress), g_ImageCompressionList);
  // The edge kinds are looked up by name; if the list is not found, the combo is not filled.
  if (const StaticOptionList* edges = FindStaticOptionList("EdgeType_op"))
    FillOptionCombo(Item(page, kEdgeKind), edges->list);
  FillOptionCombo(Item(page, kPattern), g_PatternList);
  if (ModeIsList()) FillOptionCombo(Item(page, kModeList), Model().pSelectColorList);
  if (Model().bSelectColor2Color) FillOptionCombo(Item(page, kTwoColours), g_TwoColorsList);
  FillOptionCombo(Item(page, kBlackKind), g_PrintWithBlackList);
  FillOptionCombo(Item(page, kOverprintKind), g_BlackOverPrintList);
}

// Selects by item data, so the lists must have been filled by FillLists before.
void RefreshAll(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  RefreshColourMode(page, s);
  if (Model().bSelectColor2Color) Refresh(page, ctx, kTwoColours);
  for (int id : {kMatch, kResolution, kGlossy, kTonerSave, kPoint4, kBarcode, kSeparation, kCompress, kPattern,
                 kEdgeOn, kEdgeKind, kBlackOn, kBlackKind, kTrapping, kOverprintOn, kOverprintKind})
    Refresh(page, ctx, id);
}

// Settles the constraints first, then fills the lists, then selects the stored values, then sets
// the control states. Each of the last three steps relies on the one before it.
INT_PTR ActivateQualityPage(HWND page, const void* ctx) {
  // Posted, not sent, so that the focus moves to the tabs only after the activation has finished.
  // The 1 says that wParam is a window handle.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, TRUE, 3, &g_QualityTooltip);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    // Both checks run, poster first. One that returns true turns on the Apply button and marks the
    // preset as changed.
    for (auto check : {CheckSheetPosterSupport, CheckSheetBookletSupport})
      if (check(ctx)) {
        SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        MarkPresetChanged(page, s);
      }
    // The poster and booklet checks may have reported a change, so constraints and hints are
    // worked out once more.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  FillLists(page);
  RefreshAll(page, ctx);
  UpdateQualityPageStates(page, ctx);
  return 0;
}

// Leaving the page stores what the controls show; it is never refused.
INT_PTR ReadQualityPage(HWND page, const void* ctx) {
  // The results of Read are dropped: a list without a selection just keeps its old setting and
  // does not hold the user on the page.
  Read(page, ctx, ModeIsList() ? kModeList : kColour);
  if (Model().bSelectColor2Color) Read(page, ctx, kTwoColours);
  for (int id : {kMatch, kResolution, kGlossy, kTonerSave, kPoint4, kCompress, kBarcode, kPattern, kSeparation,
                 kEdgeOn, kEdgeKind})
    Read(page, ctx, id);
  return 0;
}

// --- Changes ---

BOOL OnSetting(HWND page, const void* ctx, int control) {
  // Stores the new value, lets the constraints judge it, takes it back if refused, and only then
  // updates hints, change marks, preview and control states.
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  const bool mode = control == kColour || control == kGrey || control == kModeList;
  const Field* f = FieldOf(control);
  if (!mode && !f) return TRUE;
  // A reference to the byte itself, so the undo below works alike for every control. Clicking grey
  // in mode 0 stores 1; if that is refused, the byte returns to 0 and the colour button is checked
  // again.
  BYTE& field = mode ? s->nColorMode : At(s, *f);
  const BYTE old = field;
  Read(page, ctx, control);
  if (Refused(Constrain(page, control))) {
    field = old;
    if (mode) RefreshColourMode(page, s);
    else Refresh(page, ctx, control);
  }
  // Comes after a possible undo, so the watermark is fitted to the resolution that stands.
  if (control == kResolution) FitWatermarkToResolutions(ctx);
  DispHint(page, ctx, kPage, TRUE);
  // Compared after the undo, so a refused change or picking the same entry again does not mark the
  // sheet as changed.
  if (field != old) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
  }
  if (control == kModeList && s->nColorMode == 3) ShowModelMessageBox(page, 7, 446, 0, MB_ICONWARNING, 0, 0);
  // The colour mode repaints whatever the outcome; other controls follow their table entry.
  if (mode || f->repaint) Repaint(page);
  UpdateQualityPageStates(page, ctx);
  return TRUE;
}

// The colour button's dialog by the colour matching; other matchings open
// nothing and only refresh the page.
INT32 RunColourButtonDialog(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return IDCANCEL;
  // IDCANCEL, returned for the remaining matchings below, keeps OnDialog from marking a change.
  if (s->nColorMatch == kMatchIcm) return RunPageDialog(page, ctx, 129, "IcmSettingDlgProc");
  if (s->nColorMatch != kMatchCustom) return IDCANCEL;
  // While the dialog is open, DrawQualityPageItem sees this flag and draws the preview from the
  // snapshot. It is cleared whatever the dialog returns.
  SetSheetPreviewSnapshot(ctx, TRUE);
  const INT32 r = OpenColorSettingDialog(page, ctx);
  SetSheetPreviewSnapshot(ctx, FALSE);
  return r;
}

BOOL OnDialog(HWND page, const void* ctx, int control) {
  const bool adjust = control == kColourAdjust;
  const INT32 r = adjust                      ? RunPageDialog(page, ctx, 146, "ColorAdjustDlgProc")
                  : control == kColourButton ? RunColourButtonDialog(page, ctx)
                                              : RunPageDialog(page, ctx, 121, "FontSettingDlgProc");
  // The controls are selected again even after Cancel or when no dialog opened.
  if (control == kColourButton) RefreshAll(page, ctx);
  // Only OK counts as a change to the sheet.
  if (r == IDOK) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, GetSheetDocSettings(ctx));
    UpdateQualityPageStates(page, ctx);
  }
  // The font dialog repaints only after OK, the other two in every case.
  if (adjust || control == kColourButton || r == IDOK) Repaint(page);
  return TRUE;
}

// Copies the colour detail fields of the defaults. A profile record is
// copied with the four bytes that follow it, which belong to the record.
void ResetColourDetails(OEMDEV* s, const OEMDEV* d) {
  s->ColorImage = d->ColorImage, s->ColorChar = d->ColorChar, s->ColorGraphics = d->ColorGraphics;
  s->nColorGraphics = d->nColorGraphics;
  s->ColorICM = d->ColorICM;
  s->nCommonRGBColor = d->nCommonRGBColor, s->nImageRGBColor = d->nImageRGBColor;
  s->nCharRGBColor = d->nCharRGBColor, s->nGraphicsRGBColor = d->nGraphicsRGBColor;
  s->nCharDestColor = d->nCharDestColor, s->nImageDestColor = d->nImageDestColor;
  s->nGraphDestColor = d->nGraphDestColor;
  s->nSimProfileMode = d->nSimProfileMode, s->nDestProfileMode = d->nDestProfileMode;
  constexpr size_t kRecord = sizeof(OemDev_SimProfile) + 4;
  // The records are addressed by byte offset because each copy runs past the end of the declared
  // member.
  for (size_t at : {offsetof(OEMDEV, CharRGBSc), offsetof(OEMDEV, ImageRGBSc), offsetof(OEMDEV, GraphRGBSc),
                    offsetof(OEMDEV, CharDestSc), offsetof(OEMDEV, ImageDestSc), offsetof(OEMDEV, GraphDestSc),
                    offsetof(OEMDEV, SimProfile), offsetof(OEMDEV, DestProfile)})
    std::memcpy(reinterpret_cast<BYTE*>(s) + at, reinterpret_cast<const BYTE*>(d) + at, kRecord);
  s->bMatchPaperColor = d->bMatchPaperColor;
  s->nSimCMYKGray = d->nSimCMYKGray;
}

// Resets the settings whose controls exist on this page; a setting without a control keeps its
// value. The colour details are the exception and are always copied.
BOOL ResetQualityPage(HWND page, const void* ctx) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return TRUE;
  bool changed = false;
  // The colour mode is shown by the list or by the buttons, so its presence is tested according to
  // the model.
  const bool modeShown = ModeIsList() ? Item(page, kModeList) != nullptr
                                      : (Item(page, kColour) || Item(page, kGrey));
  // A mode held by a "SelectColor" entry in the fixed settings is not reset.
  if (modeShown && s->nColorMode != d->nColorMode && !FixSettingListHas(reinterpret_cast<const FixSettingList*>(GetSheetUiState(ctx) + sheet::kUiFixSetting), "SelectColor")) {
    s->nColorMode = d->nColorMode;
    changed = true;
  }
  if (Item(page, kMatch) && s->nColorMatch != d->nColorMatch) {
    s->nColorMatch = d->nColorMatch;
    changed = true;
  }
  // The colour detail settings (per-object colour, ICM, the RGB and
  // destination profiles, the simulation) follow the colour matching without
  // counting as a change.
  ResetColourDetails(s, d);
  if (Item(page, kResolution) && s->byResolution != d->byResolution) {
    s->byResolution = d->byResolution;
    // The dots per inch and bits per pixel belong to the resolution byte and must change with it,
    // which is why the loop below skips resolution. Compression is handled the same way with its
    // JPEG values.
    s->nResoH = d->nResoH, s->nResoV = d->nResoV, s->nBitsPixel = d->nBitsPixel;
    changed = true;
  }
  if (Item(page, kCompress) && s->nCompressMode != d->nCompressMode) {
    s->nCompressMode = d->nCompressMode;
    s->nJpegCompressRatio = d->nJpegCompressRatio, s->nJpegSamplingRate = d->nJpegSamplingRate;
    changed = true;
  }
  for (const Field& f : kFields) {
    // These three were dealt with above together with their dependent values.
    if (f.control == kMatch || f.control == kResolution || f.control == kCompress || !Item(page, f.control)) continue;
    const BYTE want = reinterpret_cast<const BYTE*>(d)[f.offset];
    // The comma joins both assignments under the one condition.
    if (At(s, f) != want) At(s, f) = want, changed = true;
  }
  RefreshAll(page, ctx);
  // If everything already had its default, no constraints run and the sheet is not marked.
  if (changed) {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
    // My Tab revalidates its hosted pages after a Default that changed something.
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
  }
  UpdateQualityPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// Returns FALSE for what it does not handle. Setting a check or selection from code sends none of
// these notifications, so the refreshers cannot call back into OnSetting.
BOOL QualityPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kColour: case kGrey: case kGlossy: case kTonerSave: case kPoint4: case kBarcode: case kSeparation:
      case kEdgeOn: case kBlackOn: case kTrapping: case kOverprintOn:
        return OnSetting(page, ctx, id);
      case kColourAdjust: case kFontSetting: case kColourButton: return OnDialog(page, ctx, id);
      case kDefault: return ResetQualityPage(page, ctx);
      case 1133: case 1134: UpdateQualityPageStates(page, ctx); return TRUE;
      case 1129: return TRUE;
      default: return FALSE;
    }
  }
  // Sent when the user accepts a choice, not while moving through an open list or after cancelling
  // it.
  if (code == CBN_SELENDOK) {
    switch (id) {
      case kModeList: case kTwoColours: case kResolution: case kPattern: case kCompress: case kEdgeKind:
      case kBlackKind: case kOverprintKind:
        return OnSetting(page, ctx, id);
      default: return FALSE;
    }
  }
  // The id must be tested too, because combo boxes send CBN_SELCHANGE with the same number.
  if (code == LBN_SELCHANGE && id == kMatch) return OnSetting(page, ctx, id);
  return FALSE;
}

INT_PTR QualityPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateQualityPage(page, ctx);
  if (code == static_cast<UINT>(PSN_KILLACTIVE)) return ReadQualityPage(page, ctx);
  // The property sheet sends PSN_KILLACTIVE to the active page before PSN_APPLY, so
  // ReadQualityPage has already stored the controls.
  if (code == static_cast<UINT>(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == static_cast<UINT>(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 6000);
  return 0;
}

// Gives the rectangle in the page's client coordinates, as MoveWindow expects, or an empty one if
// the control is missing.
RECT RectOf(HWND page, int id) {
  RECT r{};
  if (HWND c = Item(page, id)) {
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

// The colour adjustment button goes under the colour-mode controls; the
// colour matching list ends where the hidden Setting button ended. A page
// inside My Tab keeps the template's places: My Tab arranges its controls.
void ArrangeQualityPage(HWND page, const void* ctx) {
  if (IsInMyTab(ctx)) return;
  // MapDialogRect turns dialog units into pixels, so unit.bottom becomes a gap of 3 vertical
  // units: with a base height of 16 pixels, 3 * 16 / 8 = 6.
  RECT unit{0, 0, 3, 3};
  MapDialogRect(page, &unit);
  // The lower of the mode controls in use: the second colour if it is offered, otherwise the radio
  // button group.
  const int anchor = TwoColoursOffered() ? kTwoColours : kColourGroup;
  if (Model().bColorAdjustDlg && Item(page, kColourAdjust)) {
    const RECT a = RectOf(page, anchor), b = RectOf(page, kColourAdjust);
    MoveWindow(Item(page, kColourAdjust), b.left, a.bottom + unit.bottom, b.right - b.left, b.bottom - b.top, FALSE);
  }
  // Taken before the loop, since moving the list would change it. With the button ending at 210
  // and the list at 180, dy is 30, and the list and its two companions all move down by 30 with
  // their sizes kept.
  const int dy = RectOf(page, kColourButton).bottom - RectOf(page, kMatch).bottom;
  for (int id : {1117, 1019, kMatch})
    if (HWND c = Item(page, id)) {
      const RECT r = RectOf(page, id);
      MoveWindow(c, r.left, r.top + dy, r.right - r.left, r.bottom - r.top, FALSE);
    }
}

BOOL InitQualityPage(HWND page, const void* ctx) {
  WCHAR name[261] = {};
  HANDLE printer = GetSheetPrinterHandle(ctx);
  // Both the handle and the name are needed to ask whether the driver is mono; if either fails,
  // the colour controls stay usable.
  g_MonoDriver = printer && ReadPrinterName(printer, name, 261) && IsMonoDriver(printer, name);
  HideUnsupported(page, ctx, {1295});
  if (!IsControlSupported(ctx, 1013))
    for (int id : {1297, 1165, 1013}) ShowEnableDlgItem(page, id, FALSE);
  HideUnsupported(page, ctx, {1310, 1168, 2347, 2346, 2348});
  // Shows a control only if the caller wants it and the device supports it; otherwise it is
  // hidden.
  auto show = [&](int id, bool on) { ShowEnableDlgItem(page, id, on && IsControlSupported(ctx, static_cast<UINT32>(id))); };
  // List and radio buttons exclude each other: each branch hides the other's controls, and the
  // second colour exists only beside the list.
  if (ModeIsList()) {
    for (int id : {1832, 1833, 2280}) show(id, true);
    for (int id : {1292, 1060, 1061}) ShowEnableDlgItem(page, id, FALSE);
    for (int id : {1834, 1835}) show(id, Model().bSelectColor2Color != 0);
  } else {
    for (int id : {1832, 1833, 2280, 1834, 1835}) ShowEnableDlgItem(page, id, FALSE);
    for (int id : {1292, 1060, 1061}) show(id, true);
  }
  HideUnsupported(page, ctx, {2355, 2354, 2356});
  ArrangeQualityPage(page, ctx);
  ShowEnableDlgItem(page, kColourButton, FALSE);
  ShowEnableDlgItem(page, 1119, FALSE);
  HideUnsupported(page, ctx, {1304, 1307, 1299, 1300, 2544, 1298, 2213, 1009, 1167, 2256, 2257, 2258, 2259, 1129,
                              1301, 3156, 3159, 3157, 3160, 3158});
  return FALSE;
}

// The colour matching entries: the forbidden mark's icon, then the text.
BOOL DrawColourMatchItem(const DRAWITEMSTRUCT* item) {
  // Windows sends item -1 for an empty list that has the focus; there is no entry to draw.
  if (item->itemID == static_cast<UINT>(-1)) return TRUE;
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
    WCHAR name[49] = {};
    if (o) std::memcpy(name, o->szName, sizeof o->szName);
    // An available entry passes icon 0. An unavailable one passes its own icon, or 32515 if it has
    // none.
    DrawIconTextItem(item, o && o->bUnavailable ? static_cast<UINT>(o->nIconId ? o->nIconId : 32515) : 0, name);
  }
  if (item->itemAction == ODA_FOCUS) DrawItemFocusRect(item);
  return TRUE;
}

BOOL DrawQualityPageItem(HWND page, const void* ctx, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case 1236:
      // The snapshot flag is set by RunColourButtonDialog while the colour setting dialog is open.
      DrawPreview(kPage, page, item->hDC, &item->rcItem, ctx, IsSheetPreviewSnapshot(ctx) ? kPreviewFromSnapshot : 0);
      return TRUE;
    case kMatch: return DrawColourMatchItem(item);
    case kResolution: case kCompress: case kPattern: case kModeList: case kTwoColours: case kEdgeKind:
    case kBlackKind: case kOverprintKind:
      return DrawOptionItem(item);
    default: return FALSE;
  }
}

// Names the same combos that DrawQualityPageItem passes to DrawOptionItem, so a new owner-drawn
// combo must be added in both places. Others, the matching list included, return 0.
int QualityItemHeight(int control) {
  switch (control) {
    case kResolution: case kCompress: case kPattern: case kModeList: case kTwoColours: case kEdgeKind:
    case kBlackKind: case kOverprintKind:
      return 16;
    default: return 0;
  }
}

// Hands the page's handlers and tables to the shared page code, which is how the functions above
// come to be called.
const PageKind kQualityPage = {kPage, 6, "Property_6", kHelpIds, kReadOnly, &g_QualityTooltip, false,
                               InitQualityPage, QualityPageNotify, QualityPageCommand, DrawQualityPageItem,
                               QualityItemHeight};

}  // namespace

// The page's only function visible outside; it adds nothing but the record above.
INT_PTR Prc_DocQualityProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kQualityPage, window, message, wParam, lParam);
}

#endif  // !KIT_S
