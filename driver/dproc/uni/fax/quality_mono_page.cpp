// The fax sheet's Quality page (template 196), the monochrome sister of the
// PostScript kits' colour Quality page. Of its quality controls none is
// shown on any model: they stay in the page, hidden, so that their settings
// and controls keep each other consistent (activation fills them, leaving the
// page reads them back, Default restores them). Font Setting, the preset
// bar, the preview and Default are what the user works with. The PostScript
// kits export the name as a procedure that answers 0.
#if defined(KIT_S)

#include <cstddef>
#include <cstring>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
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
#include "settings/control_support.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

// The page's template number also names the page to the hint, revalidation and preview calls, so
// all of them must get this same value.
constexpr INT32 kPage = 196;
// One tooltip window for the page, shared by the constraint checks here and by the page frame,
// which gets its address through kMonoQualityPage.
HWND g_MonoTooltip;

constexpr int kSmoothingOn = 2344, kSmoothing = 2345, kTonerSave = 1009, kDraft = 2350, kColourAdjust = 1295,
              kResolution = 1013, kPattern = 1307, kCompress = 1300, kThinningOn = 2352, kThinning = 2353,
              kBlackOn = 2355, kBlackKind = 2356, kFontSetting = 1301, kPreview = 1236, kDefault = 1032;

// Pairs of control id and help topic, closed by 0, 0; a control whose topic is -1 has no help of
// its own.
constexpr INT32 kHelpIds[] = {1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1295, 6020, 1165, 6050, 1297, 6050,
                              1013, 6050, 1167, 6082, 1009, 6082, 1299, 6080, 1300, 6080, 2544, 6080, 1301, 6090,
                              1304, 6110, 1307, 6110, 2343, 6084, 2344, 6084, 2345, 6084, 2354, 6081, 2355, 6081,
                              2356, 6081, 2349, 6083, 2350, 6083, 2351, 6085, 2352, 6085, 2353, 6085, 1201, 9520,
                              1130, 11000, 1032, 9510, 1199, -1, 1236, -1, 1123, -1, 1069, -1, 1135, -1,
                              1074, -1, 1015, -1, 1016, -1, 0, 0};
// A zero-ended list that UpdateState hands over after each change. The buttons 1295 and 1301 are
// not in it; the colour adjustment dialog turns its own rows off when the sheet may not be
// changed.
constexpr INT32 kReadOnly[] = {1236, 1123, 1130, 1131, 1132, 1133, 1134, 2344, 2345, 1009, 2350,
                               1165, 1013, 1304, 1307, 1299, 1300, 2352, 2353, 2355, 2356, 1032, 0};

// Without a model table a zeroed one stands in, so callers can read its members without a check;
// pResolutionList is then null.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND page, int id, bool on) {
  if (HWND c = Item(page, id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// The callers pass the id of the control that was just changed, or 0 after a change to the page as
// a whole, as on activation and after Default.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_MonoTooltip, WORD(control), -1); }
// Two results count as a refusal, and OnChange undoes the change on either of them.
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = Item(page, kPreview)) InvalidateRect(preview, nullptr, FALSE);
}
bool Offered(const void* ctx, int control) { return IsControlSupported(ctx, UINT32(control)) != 0; }
// An unknown name gives null, which FillLists passes on to FillOptionCombo as the list.
const void* StaticList(const char* name) {
  const StaticOptionList* l = FindStaticOptionList(name);
  return l ? l->list : nullptr;
}

// The page's own switches and levels, by their control.
struct Field {
  int control;
  bool check;
  size_t offset;
};
// At reads and writes a single byte at the offset, so only settings one byte wide may be listed
// here. Resolution, toner save, compression and pattern are left out because they have their own
// helpers; the two black entries serve Read alone, since Refresh shows those controls through
// helpers too.
constexpr Field kFields[] = {
    {kSmoothingOn, true, offsetof(OEMDEV, bSmoothing)}, {kSmoothing, false, offsetof(OEMDEV, nSmoothing)},
    {kDraft, true, offsetof(OEMDEV, bDraftPrint)},      {kThinningOn, true, offsetof(OEMDEV, bThinning)},
    {kThinning, false, offsetof(OEMDEV, nThinning)},    {kBlackOn, true, offsetof(OEMDEV, bPrintBlack)},
    {kBlackKind, false, offsetof(OEMDEV, nPrintBlack)},
};
const Field* FieldOf(int control) {
  for (const Field& f : kFields)
    if (f.control == control) return &f;
  return nullptr;
}
BYTE& At(OEMDEV* s, const Field& f) { return reinterpret_cast<BYTE*>(s)[f.offset]; }

// Shows the setting of a control (nothing when the control is not there).
void Refresh(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, control)) return;
  // The controls with helpers return from the switch, so the table below is asked only for the
  // remaining ones.
  switch (control) {
    case kResolution: SetResolutionCombo(page, ctx); return;
    case kTonerSave: SetTonerSaveCheck(page, ctx); return;
    case kCompress: SetCompressModeCombo(page, ctx); return;
    case kPattern: SetColorPatternCombo(page, ctx); return;
    case kBlackOn: SetPrintBlackCheck(page, ctx); return;
    case kBlackKind: SetPrintBlackCombo(page, ctx); return;
    default: break;
  }
  if (const Field* f = FieldOf(control)) {
    // Lists are matched by the option's value and not by its position, so a model may leave
    // options out or order them differently.
    if (f->check) Check(page, control, At(s, *f) != 0);
    else SelectItemByValue(Item(page, control), At(s, *f));
  }
}

// Reads a control into its setting; a list without a choice leaves it.
void Read(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s || !Item(page, control)) return;
  switch (control) {
    case kResolution: GetResolutionCombo(page, ctx); return;
    case kTonerSave: GetTonerSaveCheck(page, ctx); return;
    case kCompress: GetCompressModeCombo(page, ctx); return;
    case kPattern: GetColorPatternCombo(page, ctx); return;
    default: break;
  }
  const Field* f = FieldOf(control);
  if (!f) return;
  // A checked box stores 1 and any other state 0. A list stores the nValue of the option kept as
  // the item's data, cut to one byte, so option values must stay within 0 to 255.
  if (f->check) {
    At(s, *f) = Checked(page, control) ? 1 : 0;
  } else if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(page, control)))) {
    At(s, *f) = BYTE(o->nValue);
  }
}

bool FaxSheet(const void* ctx) { return GetSheetKind(ctx) == SheetKind::Fax; }

// The controls of the functions the model has, in the order they are
// refreshed and read.
std::vector<int> OfferedControls(const void* ctx) {
  std::vector<int> ids;
  // Each switch stands before its level, and Activate, Leave and Default all walk the controls in
  // this order.
  for (int id : {kSmoothingOn, kSmoothing, kDraft, kTonerSave, kThinningOn, kThinning})
    if (Offered(ctx, id)) ids.push_back(id);
  // Pattern and compression count on a fax sheet only. FillLists tests the same two conditions,
  // and both places must agree, or a list would be refreshed without having been filled.
  if (FaxSheet(ctx)) {
    if (Offered(ctx, kPattern)) ids.push_back(kPattern);
    if (Offered(ctx, kCompress)) ids.push_back(kCompress);
  }
  // These three are added without asking the model; Refresh and Read skip any of them that the
  // page does not contain.
  for (int id : {kResolution, kBlackOn, kBlackKind}) ids.push_back(id);
  return ids;
}

void UpdateState(HWND page, const void* ctx) {
  EnableWebLinkButton(page, ctx);
  // This comes last, so that the read-only state is laid over whatever the call before it did to
  // the controls.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

// Must run before Refresh, because a setting can only be selected in a list that already holds its
// options.
void FillLists(HWND page, const void* ctx) {
  if (Offered(ctx, kSmoothing)) FillOptionCombo(Item(page, kSmoothing), StaticList("Smoothing_op"));
  if (Offered(ctx, kThinning)) FillOptionCombo(Item(page, kThinning), StaticList("Thinning_op"));
  if (FaxSheet(ctx) && Offered(ctx, kPattern)) FillOptionCombo(Item(page, kPattern), g_PatternList);
  if (FaxSheet(ctx) && Offered(ctx, kCompress)) FillOptionCombo(Item(page, kCompress), g_ImageCompressionList);
  FillOptionCombo(Item(page, kResolution), Model().pResolutionList);
  FillOptionCombo(Item(page, kBlackKind), g_PrintWithBlackList);
}

INT_PTR Activate(HWND page, const void* ctx) {
  // The focus goes to the tab control. The message is posted, not sent, so it is handled after
  // this notification has returned; the 1 says that wParam is a window handle and not a direction.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  if (IsMyTabEnabled(page)) {
    RevalidatePageSettings(page, ctx, kPage, TRUE, TRUE, 3, &g_MonoTooltip);
  } else {
    // The rules run once on the settings as they came, then the poster and booklet checks may
    // alter them. The second pass brings the other settings and the hint in line with that result.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    for (auto check : {CheckSheetPosterSupport, CheckSheetBookletSupport})
      if (check(ctx)) {
        // Either check answering true means the settings moved without the user, so the sheet is
        // told of the change and the preset no longer counts as unchanged.
        SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        MarkPresetChanged(page, s);
      }
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  FillLists(page, ctx);
  for (int id : OfferedControls(ctx)) Refresh(page, ctx, id);
  UpdateState(page, ctx);
  return 0;
}

// Leaving the page stores what the controls show; it is never refused.
INT_PTR Leave(HWND page, const void* ctx) {
  // The rules are not run here, as OnChange has already checked each change when it was made.
  for (int id : OfferedControls(ctx)) Read(page, ctx, id);
  return 0;
}

INT_PTR Notify(HWND page, const void* ctx, const NMHDR* hdr) {
  const UINT code = hdr->code;
  if (code == UINT(PSN_SETACTIVE)) return Activate(page, ctx);
  if (code == UINT(PSN_KILLACTIVE)) return Leave(page, ctx);
  // Nothing is read from the controls at this point: a property sheet sends PSN_KILLACTIVE to the
  // active page before PSN_APPLY, so Leave has stored them by then.
  if (code == UINT(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == UINT(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 6000);
  return 0;
}

// A control's change: read, checked against the rules (a refusal puts the
// old value and the control back), the hint, and the sheet told.
BOOL OnChange(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return TRUE;
  // The whole block is kept, not just the one setting, because the constraint check may adjust
  // other settings along with the changed control.
  const OEMDEV before = *s;
  Read(page, ctx, control);
  if (Refused(Constrain(page, control))) {
    *s = before;
    // Only the changed control can still show the refused value, so it alone is shown again.
    Refresh(page, ctx, control);
  }
  DispHint(page, ctx, kPage, TRUE);
  // Comparing the whole block also catches what the rules changed elsewhere. After a refusal, or
  // when the same option is picked again, the blocks are equal and neither the sheet nor the
  // preset is marked.
  if (std::memcmp(&before, s, sizeof before) != 0) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
  }
  UpdateState(page, ctx);
  return TRUE;
}

BOOL OnDialog(HWND page, const void* ctx, INT32 templateId, const char* proc, bool repaint) {
  // 1 is the answer for OK; any other result leaves the page and the preset unmarked. The repaint
  // asked for by the caller is done in both cases.
  if (RunPageDialog(page, ctx, templateId, proc) == 1) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, GetSheetDocSettings(ctx));
    UpdateState(page, ctx);
  }
  if (repaint) Repaint(page);
  return TRUE;
}

BOOL OnDefault(HWND page, const void* ctx) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return TRUE;
  bool changed = false;
  // A setting is restored only if its control exists in the page. Hidden controls exist too, so
  // their settings go back to the defaults as well.
  auto copy = [&](int control, auto& field, const auto& from) {
    if (Item(page, control) && field != from) field = from, changed = true;
  };
  copy(kSmoothingOn, s->bSmoothing, d->bSmoothing);
  copy(kSmoothing, s->nSmoothing, d->nSmoothing);
  copy(kDraft, s->bDraftPrint, d->bDraftPrint);
  // The resolution code and its two resolution values and colour depth describe one choice and
  // must move together; copying the code alone would leave them contradicting it.
  if (Item(page, kResolution) && s->byResolution != d->byResolution) {
    s->byResolution = d->byResolution;
    s->nResoH = d->nResoH, s->nResoV = d->nResoV, s->nBitsPixel = d->nBitsPixel;
    changed = true;
  }
  copy(kTonerSave, s->bTonerSave, d->bTonerSave);
  // The JPEG ratio and sampling rate belong to the compression mode in the same way and are copied
  // with it.
  if (Item(page, kCompress) && s->nCompressMode != d->nCompressMode) {
    s->nCompressMode = d->nCompressMode;
    s->nJpegCompressRatio = d->nJpegCompressRatio, s->nJpegSamplingRate = d->nJpegSamplingRate;
    changed = true;
  }
  copy(kPattern, s->nColorPattern, d->nColorPattern);
  copy(kThinningOn, s->bThinning, d->bThinning);
  copy(kThinning, s->nThinning, d->nThinning);
  copy(kBlackOn, s->bPrintBlack, d->bPrintBlack);
  copy(kBlackKind, s->nPrintBlack, d->nPrintBlack);
  // With every setting already at its default the sheet, the preset and the preset bar stay
  // unmarked, but the controls are still refreshed below.
  if (changed) {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
  }
  for (int id : OfferedControls(ctx)) Refresh(page, ctx, id);
  UpdateState(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL Command(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case kSmoothingOn: case kDraft: case kTonerSave: case kThinningOn: case kBlackOn:
      // Other notifications of these boxes, such as a focus change, are left unhandled, so only a
      // click reaches OnChange.
      if (code != BN_CLICKED) return FALSE;
      OnChange(page, ctx, id);
      Repaint(page);
      return TRUE;
    case kSmoothing: case kThinning: case kPattern: case kCompress: case kResolution: case kBlackKind:
      // CBN_SELENDOK arrives when a choice is accepted; a list closed without choosing sends
      // CBN_SELENDCANCEL and changes nothing.
      return code == CBN_SELENDOK ? OnChange(page, ctx, id) : FALSE;
    case kColourAdjust: return code == BN_CLICKED ? OnDialog(page, ctx, 197, "MonoColorAdjustDlgProc", true) : FALSE;
    case kFontSetting: return code == BN_CLICKED ? OnDialog(page, ctx, 121, "FontSettingDlgProc", false) : FALSE;
    case 1133: case 1134:
      // The state is brought up to date, yet the click is still reported as not handled here.
      if (code == BN_CLICKED) UpdateState(page, ctx);
      return FALSE;
    case kDefault: return code == BN_CLICKED ? OnDefault(page, ctx) : FALSE;
    default: return FALSE;
  }
}

BOOL Init(HWND page, const void* ctx) {
  // The functions the model lacks, then every quality control on any model.
  HideUnsupported(page, ctx, {1295, 1009, 1167, 2350, 2349, 2344, 2343, 2345});
  if (!Offered(ctx, kResolution))
    for (int id : {1297, 1165, 1013}) ShowEnableDlgItem(page, id, FALSE);
  HideUnsupported(page, ctx, {2352, 2351, 2353, 1304, 1307, 1299, 1300, 2544, 2355, 2356, 1301});
  // This second list covers the quality controls on every model. Font Setting (1301) appears only
  // in the list above, so it stays visible where the model has it.
  for (int id : {1130, 2343, 2344, 2345, 1167, 1009, 2349, 2350, 1295, 1297, 1165, 1013, 1304, 1307, 2544, 1299,
                 1300, 2351, 2352, 2353, 2354, 2355, 2356})
    ShowEnableDlgItem(page, id, FALSE);
  return FALSE;
}

BOOL DrawItem(HWND page, const void* ctx, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case kPreview:
      // The flag makes the preview draw from the sheet's snapshot when the context says that there
      // is one.
      DrawPreview(kPage, page, item->hDC, &item->rcItem, ctx, IsSheetPreviewSnapshot(ctx) ? kPreviewFromSnapshot : 0);
      return TRUE;
    case kResolution: case kCompress: case kPattern: case kSmoothing: case kThinning: case kBlackKind:
      return DrawOptionItem(item);
    default: return FALSE;
  }
}

// The same six lists as in DrawItem: a list added to one must be added to the other, or it gets no
// height or no drawing.
int ItemHeight(int control) {
  switch (control) {
    case kResolution: case kCompress: case kPattern: case kSmoothing: case kThinning: case kBlackKind: return 16;
    default: return 0;
  }
}

// The entries are positional and must keep the order of PageKind's members; the page frame calls
// this page back through the five functions at the end.
const PageKind kMonoQualityPage = {kPage, 6, "Property_6", kHelpIds, kReadOnly, &g_MonoTooltip, false,
                                   Init,  Notify, Command, DrawItem, ItemHeight};

}  // namespace

ZEMRA_EXPORT INT_PTR Prc_DocQualityMonoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return RunDocumentPage(kMonoQualityPage, window, message, wParam, lParam);
}

#endif  // KIT_S
