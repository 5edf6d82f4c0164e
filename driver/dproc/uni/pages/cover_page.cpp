// The Cover Page page (template 113): front and back covers (on or off,
// kind, tray), covers from the post inserter, the per-page setting lists and
// transparency interleave sheets (on or off, kind, tray). One handler and
// one refresher per control; every change runs the constraint engine and is
// taken back when the engine refuses it. Leaving the page is never refused.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/stop_icons.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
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
#include "settings/user_key.h"

namespace {

constexpr INT32 kPage = 113;
// The frame (through kCoverPage) and the revalidation take the address of this handle; Constrain
// passes its current value to the constraint engine.
HWND g_CoverTooltip;

// Controls that belong to no setting of their own, such as 1308, 1315 and 1321, have no name here
// and appear as plain numbers further down.
constexpr int kFrontOn = 1148, kFrontKind = 1305, kFrontTray = 1311, kBackOn = 1150, kBackKind = 1314,
              kBackTray = 1316, kPIFrontOn = 1216, kPIFrontTray = 1325, kPIBackOn = 1157, kPIBackTray = 1328,
              kPerPageOn = 1159, kPerPageList = 1222, kPerPageEdit = 1215, kOhpOn = 1214, kOhpKind = 1320,
              kOhpTray = 1322, kDefault = 1032;

// Pairs of control id and help context, ended by a pair of zeros; -1 marks a control without help.
// Entries must be added two at a time, or every later pair is read shifted.
constexpr INT32 kHelpIds[] = {1199, -1,   1235, -1,   1123, -1,   1069, -1,   1135, -1,   1074, -1,   1015, -1,
                              1016, -1,   1131, 9570, 1132, 9570, 1133, 9580, 1134, 9590, 1217, 3010, 1148, 3010,
                              1305, 3010, 1151, 3020, 1308, 3020, 1311, 3020, 1152, 3030, 1150, 3030, 1314, 3030,
                              1153, 3040, 1315, 3040, 1316, 3040, 1154, 3070, 1214, 3070, 1320, 3070, 1155, 3080,
                              1321, 3080, 1322, 3080, 2214, 3100, 1159, 3100, 1222, 3100, 1215, 3110, 1216, 3120,
                              1325, 3120, 2277, 3120, 1157, 3130, 1328, 3130, 2278, 3130, 1201, 9520, 1130, 11000,
                              1032, 9510, 0,    0};
// A zero ends the list, so new ids go before it.
constexpr INT32 kReadOnly[] = {1235, 1123, 1130, 1131, 1132, 1133, 1134, 1148, 1305, 1308, 1311, 1150,
                               1314, 1315, 1316, 1159, 1222, 1214, 1320, 1321, 1322, 1032, 0};

// With no model loaded the caller gets an empty table instead of a null pointer, so the tests of
// model switches below need no null check.
const ModelTable& Model() {
  static const ModelTable kNone{};
  return g_pModelTable ? *g_pModelTable : kNone;
}
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
// A control that is not on the page answers 0, which is BST_UNCHECKED, so a missing box counts as
// off.
bool Checked(HWND page, int id) { return SendMessageW(Item(page, id), BM_GETCHECK, 0, 0) != BST_UNCHECKED; }
// Callers pass the id of the control just changed, or 0 when the page as a whole is checked: on
// activation, after the per-page editor and after Default.
int Constrain(HWND page, int control) { return DoConstraints(0, page, g_CoverTooltip, static_cast<WORD>(control), -1); }
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Repaint(HWND page) {
  InvalidateRect(page, nullptr, FALSE);
  if (HWND preview = GetDlgItem(page, kPreviewControl)) InvalidateRect(preview, nullptr, FALSE);
}
bool Booklet(const OEMDEV* s) { return s->nDuplex == 3 || s->nDuplex == 4; }
bool AllByDriver() { return Model().bBookletByDriver && Model().bFCoverByDriver && Model().bBCoverByDriver; }
// The interleave kind list is shown (the model's switch, which follows the
// interleave switch unless it says Enable or Disable).
bool OhpKindShown() { return Model().bOHPInterleaveOp != 0; }

// --- Fields ---

enum class Kind { Check, Combo };
// Ties a control to its place in OEMDEV, so that one load, store and refresh path serves every
// setting. The bytes value must be the true width of the member: 2 is handled as a signed word,
// anything else as a single unsigned byte.
struct Field {
  int control;
  Kind kind;
  size_t offset;
  size_t bytes;
  int listCombo;  // a check box's list, invalidated after its change (0: none)
};
// A control missing from this table is ignored by Refresh and OnSetting, while ResetCoverPage uses
// its row without a null check. Each id in the reset list therefore needs a row here.
const Field kFields[] = {
    {kFrontOn, Kind::Check, offsetof(OEMDEV, bFrontCover), 1, kFrontKind},
    {kFrontKind, Kind::Combo, offsetof(OEMDEV, nFrontCoverMode), 1, 0},
    {kFrontTray, Kind::Combo, offsetof(OEMDEV, nFrontCoverTray), 2, 0},
    {kBackOn, Kind::Check, offsetof(OEMDEV, bBackCover), 1, kBackKind},
    {kBackKind, Kind::Combo, offsetof(OEMDEV, nBackCoverMode), 1, 0},
    {kBackTray, Kind::Combo, offsetof(OEMDEV, nBackCoverTray), 2, 0},
    {kOhpOn, Kind::Check, offsetof(OEMDEV, bOHP), 1, kOhpKind},
    {kOhpKind, Kind::Combo, offsetof(OEMDEV, nOHPMode), 1, 0},
    {kOhpTray, Kind::Combo, offsetof(OEMDEV, nOHPTray), 2, 0},
    {kPerPageOn, Kind::Check, offsetof(OEMDEV, CoverMFP.bUsePerPageSet), 1, kPerPageList},
    {kPerPageList, Kind::Combo, offsetof(OEMDEV, CoverMFP.nPerPageList), 2, 0},
    {kPIFrontOn, Kind::Check, offsetof(OEMDEV, CoverMFP.bPIFCover), 1, kPIFrontTray},
    {kPIFrontTray, Kind::Combo, offsetof(OEMDEV, CoverMFP.nPIFCoverTray), 2, 0},
    {kPIBackOn, Kind::Check, offsetof(OEMDEV, CoverMFP.bPIBCover), 1, kPIBackTray},
    {kPIBackTray, Kind::Combo, offsetof(OEMDEV, CoverMFP.nPIBCoverTray), 2, 0},
};
const Field* FieldOf(int control) {
  for (const Field& f : kFields)
    if (f.control == control) return &f;
  return nullptr;
}
// Two-byte fields keep their sign and one-byte fields do not: FFFF loads as -1, but a byte FF
// loads as 255. The copy through memcpy avoids any demand on the alignment of the offset.
INT32 Load(const OEMDEV* s, const Field& f) {
  if (f.bytes == 2) {
    INT16 v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(s) + f.offset, 2);
    return v;
  }
  return reinterpret_cast<const BYTE*>(s)[f.offset];
}
// The value is cut to the field's width, so it can load back as another number: 32769 stored in a
// two-byte field returns as -32767.
void Store(OEMDEV* s, const Field& f, INT32 v) {
  if (f.bytes == 2) {
    const INT16 w = static_cast<INT16>(v & 0xFFFF);
    std::memcpy(reinterpret_cast<BYTE*>(s) + f.offset, &w, 2);
  } else {
    reinterpret_cast<BYTE*>(s)[f.offset] = static_cast<BYTE>(v);
  }
}

// Brings a control in line with the stored setting. Neither BM_SETCHECK nor CB_SETCURSEL sends a
// click or selection notification to the page, so calling this from a change handler does not
// start OnSetting again.
void Refresh(HWND page, const OEMDEV* s, int control) {
  const Field* f = FieldOf(control);
  HWND c = Item(page, control);
  if (!f || !c) return;
  const INT32 v = Load(s, *f);
  if (f->kind == Kind::Check) {
    SendMessageW(c, BM_SETCHECK, static_cast<WPARAM>(v), 0);
    return;
  }
  // Trays compare as signed 16-bit numbers, kinds as bytes.
  const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT data = SendMessageW(c, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    // An entry without data has no option record to compare, so it can never be selected from a
    // setting.
    if (data == CB_ERR || !data) continue;
    const INT32 value = reinterpret_cast<const FeatureOptionHead*>(data)->nValue;
    // The list value is cut the same way as Store cuts it. A tray listed as 32769 becomes -32767
    // here and so still matches what Load returned.
    if ((f->bytes == 2 ? static_cast<INT16>(value & 0xFFFF) : static_cast<BYTE>(value)) == v) {
      SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  // No entry carries the stored value: the combo shows nothing selected, and the setting itself
  // keeps its value.
  SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

// On the fax sheet of a system before Vista, a printer known only through
// its connection (no key of its own) whose device spools EMF cannot take
// per-page settings.
bool PerPageNeedsOwnSpooling(const void* ctx) {
  if (GetSheetKind(ctx) != SheetKind::Fax || !Model().bEMFSpool || IsVistaOrLater()) return false;
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  return area && area->EMFSpool && IsPrinterKeyAbsent(GetSheetPrinterHandle(ctx));
}

// The switches are read from the check boxes, not from the settings, so the boxes must have been
// refreshed before this is called. Later steps override earlier ones, which makes their order
// matter.
void RefreshCoverPageStates(HWND page, const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  const bool front = Checked(page, kFrontOn);
  for (int id : {kFrontKind, 1308, kFrontTray}) EnableVisibleWindow(Item(page, id), front);
  // Unlike the front cover, a back cover box that is disabled counts as off even while it is
  // checked.
  const bool back = IsWindowEnabled(Item(page, kBackOn)) && Checked(page, kBackOn);
  for (int id : {kBackKind, 1315, kBackTray}) EnableVisibleWindow(Item(page, id), back);
  // In this case the back cover takes the front cover's tray, so the user may not choose one. It
  // has to follow the loop above, which would enable the tray again.
  if (AllByDriver() && Booklet(s) && front && back)
    if (HWND c = Item(page, kBackTray)) EnableWindow(c, FALSE);
  // When the driver prints the interleave sheets, the constraint engine
  // decides whether interleave may be switched on.
  if (Model().bOHPByDriver) EnableVisibleWindow(Item(page, kOhpOn), OHPInterleaveAllowed != 0);
  const bool ohp = Checked(page, kOhpOn);
  if (OhpKindShown()) EnableVisibleWindow(Item(page, kOhpKind), ohp);
  for (int id : {1321, kOhpTray}) EnableVisibleWindow(Item(page, id), ohp);
  if (PerPageNeedsOwnSpooling(ctx)) {
    // Here the switch itself is disabled along with its list and button. In the other branch the
    // switch is left as it is, and only the list and button follow it.
    for (int id : {kPerPageOn, kPerPageList, kPerPageEdit}) EnableWindow(Item(page, id), FALSE);
  } else {
    const bool perPage = Checked(page, kPerPageOn);
    for (int id : {kPerPageList, kPerPageEdit}) EnableVisibleWindow(Item(page, id), perPage);
  }
  EnableVisibleWindow(Item(page, kPIFrontTray), IsWindowEnabled(Item(page, kPIFrontOn)) && Checked(page, kPIFrontOn));
  EnableVisibleWindow(Item(page, kPIBackTray), IsWindowEnabled(Item(page, kPIBackOn)) && Checked(page, kPIBackOn));
  EnableWebLinkButton(page, ctx);
  // Comes last, because the steps above would otherwise enable controls again that a read-only
  // sheet has to keep disabled.
  DisableReadOnlyControls(page, ctx, kReadOnly);
}

// --- Lists ---

void SetItemHeights(HWND combo, int height) {
  // Index -1 sets the selection field and the loop sets the entries present now, so the list must
  // be filled before this runs.
  if (!combo) return;
  SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(i), height);
}

// A cover kind list: the PostScript sheets offer no printed covers of the
// driver's own (values 2 and 3).
void FillCoverKinds(HWND combo, const void* list, bool postScript) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; const FeatureOptionHead* o = OptionListAt(list, i); ++i) {
    // Skipped entries make combo positions differ from list positions, so an entry must be found
    // by its item data and not by its index.
    if (postScript && (o->nValue == 2 || o->nValue == 3)) continue;
    const auto* f = reinterpret_cast<const FeatureOption*>(o);
    // The zeroed buffer has to be longer than szName, so that a name filling its whole field still
    // ends in a null.
    WCHAR name[49] = {};
    std::memcpy(name, f->szName, sizeof f->szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The index returned by the combo is used, since a sorted list may place the entry elsewhere.
    // The item data points at the option record itself, which must outlive the combo because
    // Refresh and the drawing code read it.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(f));
  }
  SetItemHeights(combo, 32);
}

// The sheet's per-page list record of a list number (1 to 10), or null.
const InterSheetListBlock* SheetPerPageList(const void* ctx, INT32 number) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui || number < 1 || number > kInterSheetLists) return nullptr;
  const InterSheetListBlock* list = nullptr;
  // List numbers start at 1 and the pointer slots at 0: with 8-byte pointers list 1 is at offset 0
  // and list 10 at offset 72. A slot may hold null, which callers must expect.
  std::memcpy(&list, ui + sheet::kUiInterSheetLists + sizeof(void*) * size_t(number - 1), sizeof list);
  return list;
}

// The text a per-page list shows: the name the user gave its record, else
// the model's text for the entry, else the entry's key.
void PerPageListText(const void* ctx, const FeatureOption& o, WCHAR (&text)[49]) {
  std::memset(text, 0, sizeof text);
  if (const InterSheetListBlock* list = SheetPerPageList(ctx, o.nValue); list && list->szName[0]) {
    // The text was zeroed beforehand and the copy is bounded by the name's length, so a name with
    // no null of its own still ends properly in the larger buffer.
    for (size_t k = 0; k < kInterSheetNameUnits && list->szName[k]; ++k) text[k] = list->szName[k];
    return;
  }
  if (o.szName[0]) {
    std::memcpy(text, o.szName, sizeof o.szName);
    return;
  }
  for (size_t k = 0; k < 48 && o.szKey[k]; ++k) text[k] = static_cast<WCHAR>(o.szKey[k]);
}

// Resetting the combo drops its selection, so callers must refresh kPerPageList afterwards. The
// entries end at the first option with an empty key.
void FillPerPageLists(HWND page, const void* ctx) {
  HWND combo = Item(page, kPerPageList);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (FeatureOption& o : g_PerPageListOptions) {
    if (!o.szKey[0]) break;
    WCHAR text[49];
    PerPageListText(ctx, o, text);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Points into the global option array, so PerPageListText can look up the current name again
    // each time the entry is drawn.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&o));
  }
}

// Frees the sheet's per-page list records and clears their places.
void FreePerPageLists(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return;
  for (int i = 0; i < kInterSheetLists; ++i) {
    BYTE* at = ui + sheet::kUiInterSheetLists + sizeof(void*) * size_t(i);
    InterSheetListBlock* list = nullptr;
    std::memcpy(&list, at, sizeof list);
    if (list) ReleaseInterSheetList(list);
    // The emptied slot makes a second call find null and release nothing twice; SheetPerPageList
    // then reports no record for that number.
    std::memset(at, 0, sizeof(void*));
  }
}

// Fills every combo first and only then selects from the settings, because a selection can be made
// only among entries already present. Without settings the lists are filled but nothing is
// selected.
void FillLists(HWND page, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const bool postScript = GetSheetKind(ctx) != SheetKind::Fax;
  FillCoverKinds(Item(page, kFrontKind), GetBuiltInOptionList("FrontCover_op"), postScript);
  FillOptionCombo(Item(page, kFrontTray), Model().pFCoverTrayList);
  FillCoverKinds(Item(page, kBackKind), GetBuiltInOptionList("BackCover_op"), postScript);
  FillOptionCombo(Item(page, kBackTray), Model().pBCoverTrayList);
  if (Model().bOHPInterleave) {
    if (HWND kind = Item(page, kOhpKind)) {
      FillOptionCombo(kind, Model().pOHPInterleaveList);
      SetItemHeights(kind, 32);
      if (Model().pOHPInterleaveList && postScript) {
        EnableVisibleWindow(kind, TRUE);
        // Interleave sheets go between uncollated copies only.
        if (s && s->nCopies > 1 && !s->bCollate) {
          // Clearing the setting here, ahead of the Refresh calls below, makes the interleave box
          // come up unchecked. RefreshCoverPageStates then keeps the kind list disabled as well.
          s->bOHP = 0;
          EnableWindow(kind, FALSE);
        }
      }
    }
    FillOptionCombo(Item(page, kOhpTray), Model().pOHPIntTrayList);
  }
  if (Model().bPerPageSetting) FillPerPageLists(page, ctx);
  if (Model().bPICover) {
    FillOptionCombo(Item(page, kPIFrontTray), Model().pPIFrontCoverList);
    FillOptionCombo(Item(page, kPIBackTray), Model().pPIBackCoverList);
  }
  if (!s) return;
  for (int id : {kFrontOn, kFrontKind, kFrontTray, kBackOn, kBackKind, kBackTray}) Refresh(page, s, id);
  if (Model().bOHPInterleave)
    for (int id : {kOhpOn, kOhpKind, kOhpTray}) Refresh(page, s, id);
  if (Model().bPerPageSetting)
    for (int id : {kPerPageOn, kPerPageList}) Refresh(page, s, id);
  if (Model().bPICover)
    for (int id : {kPIFrontOn, kPIBackOn, kPIFrontTray, kPIBackTray}) Refresh(page, s, id);
}

// Brings the settings in line with the rules, fills the lists from them and sets the enabled
// states last, since those are read from the boxes that FillLists has just set.
INT_PTR ActivateCoverPage(HWND page, const void* ctx) {
  // A nonzero last argument means that the first one is the window to focus. The message is
  // posted, so the focus moves to the tabs only after the sheet has finished its own handling of
  // the page change.
  if (HWND tabs = PropSheet_GetTabControl(SheetOf(page)))
    PostMessageW(SheetOf(page), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), 1);
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return 0;
  if (IsMyTabEnabled(page)) {
    // The lists show the settings as the revalidation leaves them.
    RevalidatePageSettings(page, ctx, kPage, TRUE, TRUE, 3, &g_CoverTooltip);
    FillLists(page, ctx);
  } else {
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    FillLists(page, ctx);
    for (auto check : {CheckSheetPosterSupport, CheckSheetBookletSupport})
      if (check(ctx)) {
        SendMessageW(SheetOf(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        MarkPresetChanged(page, s);
      }
    // The second run judges the settings as they now stand: FillLists may have switched interleave
    // off, and the poster and booklet checks have run since the first one.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
  }
  RefreshCoverPageStates(page, ctx);
  return 0;
}

// --- Changes ---

// The back cover takes the front cover's tray (booklet printing).
void BackTrayFollowsFront(HWND page, OEMDEV* s) {
  s->nBackCoverTray = s->nFrontCoverTray;
  Refresh(page, s, kBackTray);
}

// The new value is stored first, the constraint engine then judges the settings with it in place,
// and a refusal puts the old value back. For example, a front cover switched from 0 to 1 and
// refused ends with 0 stored and the box unchecked again.
BOOL OnSetting(HWND page, const void* ctx, int control) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const Field* f = FieldOf(control);
  if (!s || !f) return TRUE;
  const INT32 old = Load(s, *f);
  if (HWND c = Item(page, control)) {
    if (f->kind == Kind::Check) {
      Store(s, *f, Checked(page, control) ? 1 : 0);
    } else if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(c))) {
      Store(s, *f, o->nValue);
    }
  }
  // The constraint engine checks the rows of the chosen per-page list.
  if (control == kPerPageList) g_CurrentPerPageList = s->CoverMFP.nPerPageList - 1;
  if (Refused(Constrain(page, control))) {
    Store(s, *f, old);
    Refresh(page, s, control);
    if (control == kPerPageList) g_CurrentPerPageList = old - 1;
  }
  DispHint(page, ctx, kPage, TRUE);
  // Compares what is stored now, not what was chosen. A refused change therefore counts as none,
  // and neither the sheet nor the preset is marked.
  const bool changed = Load(s, *f) != old;
  // Reads the stored switch after any taking back, so a refused switch-on does not move the back
  // tray.
  if (control == kFrontOn && AllByDriver() && Booklet(s) && s->bFrontCover) BackTrayFollowsFront(page, s);
  // A changed front tray carries over in every booklet, whether or not the driver prints the
  // covers itself.
  if (control == kFrontTray && changed && Booklet(s)) BackTrayFollowsFront(page, s);
  if (changed) {
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
    if (f->listCombo && (f->listCombo != kOhpKind || OhpKindShown()))
      if (HWND list = Item(page, f->listCombo)) InvalidateRect(list, nullptr, FALSE);
    if (control == kPerPageOn) Refresh(page, s, kFrontOn);
  }
  // Runs after a refusal too, because the restored box may again differ from the states on the
  // page.
  RefreshCoverPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

BOOL OnPerPageEdit(HWND page, const void* ctx) {
  // The editor starts on no row.
  g_CurrentPerPageRow = 0;
  if (RunPageDialog(page, ctx, 137, "PerPageSettingDlgProc") == IDOK) {
    if (OEMDEV* s = GetSheetDocSettings(ctx)) {
      // The editor may have given lists new names, so the entries are built anew. This loses the
      // selection, which the next line sets again. After a cancel none of this runs and the page
      // is only repainted.
      FillPerPageLists(page, ctx);
      Refresh(page, s, kPerPageList);
      Refresh(page, s, kFrontOn);
      NotifyPageChanged(page, ctx);
      MarkPresetChanged(page, s);
    }
    Constrain(page, 0);
    RefreshCoverPageStates(page, ctx);
  }
  Repaint(page);
  return TRUE;
}

// Copies the default settings field by field, touching only those that differ. If none differs,
// nothing is marked as changed and the constraint engine is not run.
BOOL ResetCoverPage(HWND page, const void* ctx) {
  FocusDlgItem(page, kDefault);
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* d = GetSheetDefaultDocSettings(ctx);
  if (!s || !d) return FALSE;
  bool changed = false;
  for (int id : {kFrontOn, kFrontKind, kFrontTray, kBackOn, kBackKind, kBackTray, kOhpOn, kOhpKind, kOhpTray,
                 kPerPageOn, kPerPageList, kPIFrontOn, kPIFrontTray, kPIBackOn, kPIBackTray}) {
    const Field* f = FieldOf(id);
    // A setting whose control is not on the page is passed over and keeps its value.
    if (!Item(page, id) || Load(s, *f) == Load(d, *f)) continue;
    Store(s, *f, Load(d, *f));
    Refresh(page, s, id);
    changed = true;
  }
  if (changed) {
    // Runs once after all fields have been copied, so that no half-reset mixture of old and
    // default values is judged.
    Constrain(page, 0);
    DispHint(page, ctx, kPage, TRUE);
    NotifyPageChanged(page, ctx);
    MarkPresetChanged(page, s);
    // My Tab revalidates its hosted pages after a Default that changed something.
    if (mytab::Context* c = GetMyTabContext(page, ctx)) c->changed = 1;
  }
  RefreshCoverPageStates(page, ctx);
  Repaint(page);
  return TRUE;
}

// Check boxes act on the click and combos on the confirmed choice. Confirming the entry already
// selected also reaches OnSetting, which then finds no change to report.
BOOL CoverPageCommand(HWND page, const void* ctx, WPARAM wParam, LPARAM) {
  const WORD code = HIWORD(wParam), id = LOWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case kFrontOn: case kBackOn: case kPIFrontOn: case kPIBackOn: case kPerPageOn: case kOhpOn:
        return OnSetting(page, ctx, id);
      case kPerPageEdit: return OnPerPageEdit(page, ctx);
      case kDefault: return ResetCoverPage(page, ctx);
      case 1133: case 1134: RefreshCoverPageStates(page, ctx); return TRUE;
      default: return FALSE;
    }
  }
  if (code == CBN_SELENDOK) {
    switch (id) {
      case kFrontKind: case kFrontTray: case kBackKind: case kBackTray: case kOhpKind: case kOhpTray:
      case kPIFrontTray: case kPIBackTray: case kPerPageList:
        return OnSetting(page, ctx, id);
      default: return FALSE;
    }
  }
  return FALSE;
}

INT_PTR CoverPageNotify(HWND page, const void* ctx, const NMHDR* hdr) {
  // The PSN codes are negative numbers while the header stores an unsigned one, hence the casts in
  // the comparisons.
  const UINT code = hdr->code;
  if (code == static_cast<UINT>(PSN_SETACTIVE)) return ActivateCoverPage(page, ctx);
  if (code == static_cast<UINT>(PSN_APPLY)) ApplySheetChanges(ctx, nullptr);
  else if (code == static_cast<UINT>(PSN_HELP)) ShowDriverHelp(page, HELP_CONTEXT, 3001);
  return 0;
}

// Gives the control's place in the page's client coordinates, as MoveWindow expects them. A
// missing control gives an all-zero rectangle, which InitCoverPage recognises by its lack of
// height.
RECT RectOf(HWND page, int id) {
  RECT r{};
  if (HWND c = Item(page, id)) {
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

BOOL InitCoverPage(HWND page, const void* ctx) {
  if (!Model().bOHPInterleave || OhpKindShown()) {
    HideUnsupported(page, ctx, {1154, 1214, 1320, 1155, 1321, 1322});
  } else {
    // Without the kind list the tray group takes its row; My Tab's hosted
    // copy keeps the template's places, where My Tab finds the group.
    if (!IsInMyTab(ctx)) {
      // All four places are measured before anything is moved or hidden, since the shift is worked
      // out from the original layout.
      const RECT kind = RectOf(page, kOhpKind), icon = RectOf(page, 1155), label = RectOf(page, 1321),
                 tray = RectOf(page, kOhpTray);
      const LONG t = icon.bottom > icon.top ? icon.top : label.top;
      LONG d = t - kind.top;
      d = std::min(d, label.top - kind.top);
      // The smallest distance wins, so the topmost of the three lands on the kind list's row and
      // the others keep their offsets from it. With the kind at 100, icon at 130, label at 132 and
      // tray at 128, the shift is 28 and they end at 102, 104 and 100.
      d = std::min(d, tray.top - kind.top);
      for (int id : {1155, 1321, kOhpTray})
        if (HWND c = Item(page, id)) {
          const RECT r = RectOf(page, id);
          MoveWindow(c, r.left, r.top - d, r.right - r.left, r.bottom - r.top, FALSE);
        }
    }
    HideUnsupported(page, ctx, {1320});
  }
  HideUnsupported(page, ctx, {2214, 1159, 1222, 1215, 1216, 1325, 2277, 1157, 1328, 2278});
  return FALSE;
}

// The picture of a cover or interleave kind: the index in its strip.
int KindPicture(int control, INT32 value) {
  if (control == kOhpKind) return value == 1 ? 1 : value == 2 ? 2 : 0;
  switch (value) {
    case 1: case 4: return 1;
    case 5: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return 0;
  }
}

BOOL DrawKindItem(const DRAWITEMSTRUCT* item) {
  const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
  const int control = static_cast<int>(item->CtlID);
  // An item id of -1 is the empty selection field, whose data must not be read; it is drawn with
  // the picture for value 0.
  const int frame = KindPicture(control, item->itemID != static_cast<UINT>(-1) && o ? o->nValue : 0);
  if (control == kOhpKind) return DrawStripItem(item, 183, 184, frame, StripItem::Plain);
  const bool front = control == kFrontKind;
  return DrawStripItem(item, front ? 178 : 181, front ? 180 : 182, frame, StripItem::Marked);
}

// A per-page list shows the name the user gave it; a list the rules mark
// carries its icon.
BOOL DrawPerPageItem(const void* ctx, const DRAWITEMSTRUCT* item) {
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawItemFocusRect(item);
    return TRUE;
  }
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    WCHAR text[49] = {};
    const auto* o = reinterpret_cast<const FeatureOption*>(item->itemData);
    if (o) PerPageListText(ctx, *o, text);
    // An unmarked list passes 0 as its icon; a marked one passes its own icon number, or 32516 if
    // it has none.
    DrawIconTextItem(item, o && o->bUnavailable ? static_cast<UINT>(o->nIconId ? o->nIconId : 32516) : 0, text);
  }
  // Filling the background wipes out an earlier focus rectangle, so a redrawn entry that still has
  // the focus needs it drawn again.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == item->hwndItem))
    DrawItemFocusRect(item);
  return TRUE;
}

BOOL DrawCoverPageItem(HWND, const void* ctx, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case kFrontKind: case kBackKind: case kOhpKind: return DrawKindItem(item);
    case kPerPageList: return DrawPerPageItem(ctx, item);
    case kFrontTray: case kBackTray: case kOhpTray: case kPIFrontTray: case kPIBackTray:
      return DrawOptionItem(item);
    default: return FALSE;
  }
}

// The 32 for the kind lists must agree with the height that FillCoverKinds and FillLists set later
// through SetItemHeights.
int CoverItemHeight(int control) {
  switch (control) {
    case kFrontKind: case kBackKind: case kOhpKind: return 32;
    case kFrontTray: case kBackTray: case kOhpTray: case kPIFrontTray: case kPIBackTray: case kPerPageList: return 16;
    default: return 0;
  }
}

const PageKind kCoverPage = {kPage, 3, "Property_3", kHelpIds, kReadOnly, &g_CoverTooltip, false,
                             InitCoverPage, CoverPageNotify, CoverPageCommand, DrawCoverPageItem, CoverItemHeight};

}  // namespace

INT_PTR Prc_DocCoverPageProc_T2(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The page's own handling comes first, so that on WM_DESTROY the per-page lists still exist
  // while the frame and its handlers run.
  const INT_PTR r = RunDocumentPage(kCoverPage, window, message, wParam, lParam);
  // The sheet's per-page lists end with the page (those the preset bar
  // loaded it has freed already). My Tab's hosted copy leaves them to the
  // sheet's own page.
  if (message == WM_DESTROY) {
    const void* ctx = page::PageContext(window);
    if (!IsInMyTab(ctx)) FreePerPageLists(ctx);
  }
  return r;
}
