// The image shift dialog (template 182): the printed image moved left or
// right and up or down on the front and the back of the sheet, by distances
// kept in tenths of a millimetre and thousandths of an inch at once; the
// back may follow the front, and the device's own setting may be used
// instead of the driver's.
#include <algorithm>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/length_dialogs.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_texts.h"
#include "plat/commctrl.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;

// Writes each valid change of the image shift into the sheet's live settings at once, and Cancel
// puts the opening snapshot back. Typing, unit switches and OK pass through ReadDistance, which
// checks the range and stores both units together. Choices go through the constraint pass, which
// may have them taken back. While the back follows the front, front changes are copied on by
// SyncBackSideShift. Several helpers read the check boxes and radios rather than the settings, so
// the controls must be brought up to date before they run.
constexpr INT32 kTemplate = 182;
constexpr int kSetup = 1412, kDriver = 1244, kPrinter = 1245, kUnitGroup = 1409, kMm = 1240, kInch = 1241,
              kFrontGroup = 1262, kFrontLeft = 1246, kFrontRight = 1247, kFrontUp = 1248, kFrontDown = 1249,
              kBackGroup = 1263, kBackLeft = 1250, kBackRight = 1251, kBackUp = 1252, kBackDown = 1253, kStop = 1425,
              kBackAuto = 1607, kDefault = 1032, kHelp = 9;

// The four distances: edit, up-down, range label, the model's range table.
struct Distance {
  int edit, spin, label;
  const char* range;
  // Together these pick the field: the side of the sheet, then its X or Y distance.
  bool front, horizontal;
};
// The order matters: SyncBackSideShift pairs entry 0 with 2 and entry 1 with 3.
constexpr Distance kDistances[] = {
    {1258, 1259, 1257, "ImgShiftMFP_FrontH", true, true},
    {1269, 1256, 1261, "ImgShiftMFP_FrontV", true, false},
    {1265, 1266, 1264, "ImgShiftMFP_BackH", false, true},
    {1363, 1649, 1268, "ImgShiftMFP_BackV", false, false},
};

// Usable whenever the driver's own setting applies; the back controls below have further
// conditions in Enabling.
constexpr int kFrontControls[] = {kUnitGroup, kMm, kInch, kFrontGroup, kFrontLeft, kFrontRight, 1258, 1259, 1257,
                                  kFrontUp, kFrontDown, 1269, 1256, 1261};
constexpr int kBackControls[] = {kBackGroup, kBackLeft, kBackRight, 1265, 1266, 1264, kBackUp, kBackDown, 1363, 1649, 1268};
// Control ids given to DisablePermissionList, ended by 0.
constexpr int kLocked[] = {kSetup, kDriver, kPrinter, kUnitGroup, kMm, kInch, kFrontGroup, kFrontLeft, kFrontRight,
                           1258, 1259, 1257, kFrontUp, kFrontDown, 1269, 1256, 1261, kBackGroup, kBackLeft, kBackRight,
                           1265, 1266, 1264, kBackUp, kBackDown, 1363, 1649, 1268, kBackAuto, kDefault, 0};
// Pairs of control id and help topic, closed by a pair of zeros.
constexpr int kHelpIds[] = {kSetup, 2560, kDriver, 2570, kPrinter, 2580, kFrontGroup, 2590, kFrontLeft, 2600,
                            kBackLeft, 2600, kFrontRight, 2610, kBackRight, 2610, 1258, 2620, 1259, 2620, 1257, 2620,
                            kFrontUp, 2630, kBackUp, 2630, kFrontDown, 2640, kBackDown, 2640, 1269, 2650, 1256, 2650,
                            1261, 2650, kBackGroup, 2680, 1265, 2690, 1266, 2690, 1264, 2690, 1363, 2450, 1649, 2450,
                            1268, 2450, kBackAuto, 2700, kUnitGroup, 2460, kMm, 2460, kInch, 2460, 1069, -1,
                            kDefault, 9510, 0, 0};
constexpr int kClip[][2] = {
    {kSetup, kClipText},     {kDriver, kClipRadio},   {kPrinter, kClipRadio},  {kFrontGroup, kClipText},
    {kFrontLeft, kClipRadio}, {kFrontRight, kClipRadio}, {1257, kClipText},     {kFrontUp, kClipRadio},
    {kFrontDown, kClipRadio}, {1261, kClipText},       {kBackGroup, kClipText}, {kBackLeft, kClipRadio},
    {kBackRight, kClipRadio}, {1264, kClipText},       {kBackUp, kClipRadio},   {kBackDown, kClipRadio},
    {1268, kClipText},       {kBackAuto, kClipCheck}, {kUnitGroup, kClipText}, {kMm, kClipRadio},
    {kInch, kClipRadio},     {IDOK, 0},               {IDCANCEL, 0},           {kDefault, 0},
    {kHelp, 0}};

// Both ends belong to the range. In an inch range, 0 to 0 is treated as no limit when converting.
struct Range {
  INT32 lo, hi;
};
// A distance's limits in tenths of a millimetre (0 to 2500 without a table).
Range MmRange(const Distance& d) {
  INT32 lo = 0, hi = 0;
  // A table that holds 0 to 0 counts as missing, so the distance can still be set, up to 250.0 mm.
  if (!GetOptionRange(d.range, &lo, &hi) || (lo == 0 && hi == 0)) return {0, 2500};
  return {lo, hi};
}

struct ImageShiftDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  int switching = 0;  // the unit radio being handled (1240 or 1241), 0 otherwise
};
// Constrain, Hint and ReadDistance look their dialog up here by window, so the entry must exist
// before they are called.
std::map<HWND, ImageShiftDialog>& Dialogs() {
  static std::map<HWND, ImageShiftDialog> dialogs;
  return dialogs;
}

// A distance in tenths of a millimetre and in thousandths of an inch (the
// packed fields are read and written one by one).
INT32 MmField(const OEMDEV* s, const Distance& d) {
  const OemDev_ImgShiftFronSide& side = d.front ? s->ImgShiftFronSide : s->ImgShiftBackSide;
  return d.horizontal ? side.nX : side.nY;
}
INT32 InchField(const OEMDEV* s, const Distance& d) {
  const OemDev_ImgShiftFronSide& side = d.front ? s->ImgShiftFronSide : s->ImgShiftBackSide;
  return d.horizontal ? side.nX_Inch : side.nY_Inch;
}
// Stores both units together; the caller works out the pair, so one unit is not changed without
// the other.
void SetDistance(OEMDEV* s, const Distance& d, INT32 mm, INT32 inch) {
  OemDev_ImgShiftFronSide& side = d.front ? s->ImgShiftFronSide : s->ImgShiftBackSide;
  if (d.horizontal) {
    side.nX = INT16(mm);
    side.nX_Inch = INT16(inch);
  } else {
    side.nY = INT16(mm);
    side.nY_Inch = INT16(inch);
  }
}
bool Inches(const OEMDEV* s) { return s->byImageShiftUnit != 0; }
bool In(INT32 v, Range r) { return v >= r.lo && v <= r.hi; }
// An unknown id gives the first distance; the window procedure passes just the ids of the four
// edits.
const Distance& ByEdit(int edit) {
  for (const Distance& d : kDistances)
    if (d.edit == edit) return d;
  return kDistances[0];
}

// The up-down counts in the stored whole units: 12.5 mm is position 125 with one decimal in the
// edit, and 492 thousandths of an inch is shown with three.
void ShowDistance(HWND dialog, OEMDEV* s, const Distance& d) {
  const INT32 v = Inches(s) ? InchField(s, d) : MmField(s, d);
  SetEditText(dialog, d.edit, FixedText(v, Inches(s) ? 3 : 1));
  SendDlgItemMessageW(dialog, d.spin, UDM_SETPOS32, 0, v);
}
void ShowDistances(HWND dialog, OEMDEV* s) {
  for (const Distance& d : kDistances) ShowDistance(dialog, s, d);
}

// Sets the typing limit, the up-down range and the label of each distance for the current unit.
// The inch limits are derived from the model's millimetre table.
void RefreshRanges(HWND dialog, const OEMDEV* s) {
  const bool inch = Inches(s);
  for (const Distance& d : kDistances) {
    const Range mm = MmRange(d);
    const Range r = inch ? Range{} : mm;
    Range shown = r;
    if (inch) MmRangeToInchRange(mm.lo, mm.hi, &shown.lo, &shown.hi);
    const int decimals = inch ? 3 : 1;
    // The longer of the two limits decides, sign and point included: -250.0 to 250.0 allows 6
    // characters.
    const size_t longest = std::max(FixedText(shown.lo, decimals).size(), FixedText(shown.hi, decimals).size());
    SendDlgItemMessageW(dialog, d.edit, EM_LIMITTEXT, longest, 0);
    SendDlgItemMessageW(dialog, d.spin, UDM_SETRANGE32, WPARAM(shown.lo), LPARAM(shown.hi));
    SetDlgItemTextW(dialog, d.label, FormatShiftRangeLabel(inch ? 1 : 0, shown.lo, shown.hi).c_str());
  }
}

// Each pair tests for 1, so any other stored value shows the first choice and exactly one radio of
// a pair is checked.
void RefreshRadios(HWND dialog, const OEMDEV* s) {
  Check(dialog, kDriver, s->nImgShiftSetting != 1);
  Check(dialog, kPrinter, s->nImgShiftSetting == 1);
  Check(dialog, kMm, !Inches(s));
  Check(dialog, kInch, Inches(s));
  Check(dialog, kFrontLeft, s->ImgShiftFronSide.byHShift != 1);
  Check(dialog, kFrontRight, s->ImgShiftFronSide.byHShift == 1);
  Check(dialog, kFrontUp, s->ImgShiftFronSide.byVShift != 1);
  Check(dialog, kFrontDown, s->ImgShiftFronSide.byVShift == 1);
  Check(dialog, kBackLeft, s->ImgShiftBackSide.byHShift != 1);
  Check(dialog, kBackRight, s->ImgShiftBackSide.byHShift == 1);
  Check(dialog, kBackUp, s->ImgShiftBackSide.byVShift != 1);
  Check(dialog, kBackDown, s->ImgShiftBackSide.byVShift == 1);
  Check(dialog, kBackAuto, s->bImgShiftBackAuto != 0);
}

// The follow box is read from the control, not from the settings, so RefreshRadios has to run
// first after a reload. The back controls need the driver's setting, an nDuplex other than 1 and a
// back that does not follow the front.
void Enabling(HWND dialog, const OEMDEV* s) {
  const bool driver = s->nImgShiftSetting != 1;
  for (int id : kFrontControls) EnableVisible(dialog, id, driver);
  EnableVisible(dialog, kBackAuto, driver && s->nDuplex != 1);
  for (int id : kBackControls) EnableVisible(dialog, id, driver && !Checked(dialog, kBackAuto) && s->nDuplex != 1);
}

// Reads one distance edit into both units; false when nothing was stored.
bool ReadDistance(HWND dialog, OEMDEV* s, const Distance& d, bool clamp) {
  // An empty edit is not read as 0; the stored distance stays.
  const std::u16string text = EditText(dialog, d.edit);
  if (text.empty()) return false;
  const Range mm = MmRange(d);
  Range inch{};
  MmRangeToInchRange(mm.lo, mm.hi, &inch.lo, &inch.hi);
  if (const int switching = Dialogs()[dialog].switching) {
    // During a unit switch only a value out of range for the old unit is
    // read again, to be clamped.
    if (Inches(s)) {
      if (inch.lo == 0 && inch.hi == 0) return false;
      // A value within range keeps its stored pair, since reading it again in the other unit would
      // lose precision: 0.005 inch is stored with 1 tenth of a millimetre, and 1 tenth read back
      // gives 0.004 inch.
      if (In(ParseFixed3(text.c_str()), inch) || switching != kMm) return false;
    } else {
      if (mm.lo == 0 && mm.hi == 0) return false;
      if (In(ParseFixed2(text.c_str()) / 10, mm) || switching != kInch) return false;
    }
  }
  if (Inches(s)) {
    INT32 u = ParseFixed3(text.c_str());
    if (!In(u, inch)) {
      // Without clamping, the last valid distance stays stored and the caller learns of the bad
      // text.
      if (!clamp) return false;
      u = std::clamp(u, inch.lo, inch.hi);
    }
    // A thousandth of an inch is 0.254 tenths of a millimetre, and 500 rounds a positive value to
    // the nearest: 492 gives 125468 / 1000 = 125.
    SetDistance(s, d, (u * 254 + 500) / 1000, u);
  } else {
    // Parsed in hundredths and cut to tenths: 12.56 gives 1256 / 10 = 125.
    INT32 v = ParseFixed2(text.c_str()) / 10;
    const bool inchLimited = !(inch.lo == 0 && inch.hi == 0);
    // The reverse conversion, with half of 254 added to round: 125 gives 125127 / 254 = 492.
    INT32 u = (v * 1000 + 127) / 254;
    bool inchClamped = false;
    // Rounding can pass the inch limit although the millimetres are in range: 2500 tenths gives
    // 9843, while the upper limit comes out as 9842.
    if (inchLimited && !In(u, inch)) {
      u = std::clamp(u, inch.lo, inch.hi);
      inchClamped = true;
    }
    if (!In(v, mm)) {
      if (!clamp) return false;
      v = std::clamp(v, mm.lo, mm.hi);
      // The inch value follows the clamped millimetres unless it already sits on its own limit.
      // With 0 to 2500, an entry of 3000 gives 11811, which is cut to 9842 and stays so while v
      // becomes 2500.
      if (!inchClamped) u = (v * 1000 + 127) / 254;
    }
    SetDistance(s, d, v, u);
  }
  return true;
}

// Runs the constraint pass for one control, with the tooltip that belongs to this dialog.
int Constrain(HWND dialog, int id) { return DoConstraints(0, dialog, Dialogs()[dialog].tooltip, WORD(id), -1); }
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
void Hint(HWND dialog) { DispHint(dialog, Dialogs()[dialog].ctx, kTemplate, TRUE); }

// The back follows the front while 1607 is checked; id 0 follows everything.
void SyncBackSideShift(HWND dialog, OEMDEV* s, int id) {
  // The check box itself decides, so callers must have set it before.
  if (!Checked(dialog, kBackAuto)) return;
  const bool mm = Checked(dialog, kMm);
  auto follow = [&](const Distance& front, const Distance& back) {
    // Just the unit shown is compared; when it differs, both units are copied as they stand,
    // without converting again.
    const bool differs = mm ? MmField(s, front) != MmField(s, back) : InchField(s, front) != InchField(s, back);
    if (!differs) return;
    SetDistance(s, back, MmField(s, front), InchField(s, front));
    ShowDistance(dialog, s, back);
    Constrain(dialog, back.edit);
  };
  if (id == 0 || id == 1258) follow(kDistances[0], kDistances[2]);
  if (id == 0 || id == 1269) follow(kDistances[1], kDistances[3]);
  if (id == 0 || id == kFrontLeft || id == kFrontRight) {
    // Left and right swap between the sides: a front shifted right (1) gives a back shifted left
    // (0). The vertical direction further down is copied unchanged.
    const BYTE opposite = s->ImgShiftFronSide.byHShift == 1 ? 0 : 1;
    // Skipping an equal value saves the constraint passes for the two radios.
    if (s->ImgShiftBackSide.byHShift != opposite) {
      s->ImgShiftBackSide.byHShift = opposite;
      Check(dialog, kBackLeft, opposite != 1);
      Check(dialog, kBackRight, opposite == 1);
      Constrain(dialog, kBackLeft);
      Constrain(dialog, kBackRight);
    }
  }
  if (id == 0 || id == kFrontUp || id == kFrontDown) {
    const BYTE same = s->ImgShiftFronSide.byVShift;
    if (s->ImgShiftBackSide.byVShift != same) {
      s->ImgShiftBackSide.byVShift = same;
      Check(dialog, kBackUp, same != 1);
      Check(dialog, kBackDown, same == 1);
      Constrain(dialog, kBackUp);
      Constrain(dialog, kBackDown);
    }
  }
  Hint(dialog);
}

void OnInit(HWND dialog, const void* ctx) {
  // Creates the entry first, because later steps and messages look it up by window.
  ImageShiftDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  d.switching = 0;
  // Kept for the constraint passes and handed back to Finish when the window is destroyed.
  d.tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_SetImgShiftMFP");
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  for (const Distance& dist : kDistances) {
    SendDlgItemMessageW(dialog, dist.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, dist.edit)), 0);
    SendDlgItemMessageW(dialog, dist.spin, UDM_SETBASE, 10, 0);
  }
  // The ranges come before the distances, because an up-down moves a position outside its range to
  // the nearest limit.
  RefreshRanges(dialog, s);
  RefreshRadios(dialog, s);
  ShowDistances(dialog, s);
  // Needs the follow box as RefreshRadios has just set it.
  Enabling(dialog, s);
  dialog_frame::Snapshot(ctx);
  // A model without the switch does not offer the choice between driver and device, so its caption
  // and both radios are hidden.
  if (!g_pModelTable || !g_pModelTable->bImageShiftSwitchSetup)
    for (int id : {kSetup, kDriver, kPrinter}) ShowEnable(dialog, id, false);
  // Comes last, so that the locks apply on top of the enabling above.
  dialog_frame::DisablePermissionList(dialog, ctx, kLocked);
}

void OnDistanceChange(HWND dialog, OEMDEV* s, int edit) {
  const Distance& d = ByEdit(edit);
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, edit, text, 64);
  {
    // The filter may rewrite the edit, which sends EN_UPDATE again; while this scope lives the
    // window procedure ignores it. The block ends the scope before the distance is read.
    dialog_frame::RefreshScope scope(dialog);
    FilterNumericEditText(dialog, edit, text, TRUE, TRUE);
  }
  // A change that came from the up-down leaves its position alone; typed text moves it, so 12.5
  // sets position 125.
  if (!dialog_frame::TakeSpinFlag(dialog))
    SendDlgItemMessageW(dialog, d.spin, UDM_SETPOS32, 0, Checked(dialog, kMm) ? ParseFixed2(text) / 10 : ParseFixed3(text));
  // No clamping while typing: a half-typed number outside the range is left in the edit and not
  // stored, and OK checks it again.
  ReadDistance(dialog, s, d, false);
  if (d.front) SyncBackSideShift(dialog, s, edit);
}

// Switches the unit in three steps: values out of range are clamped in the old unit, the unit
// changes if the constraints allow it, and ranges and edits are then shown anew from the stored
// pairs.
void OnUnit(HWND dialog, OEMDEV* s, int id) {
  ImageShiftDialog& d = Dialogs()[dialog];
  d.switching = id;
  // Must run before the unit field changes, since the edits still show the old unit.
  for (const Distance& dist : kDistances) ReadDistance(dialog, s, dist, true);
  const BYTE old = s->byImageShiftUnit;
  s->byImageShiftUnit = Checked(dialog, kMm) ? 0 : 1;
  // A refusal puts back both the field and the radios, and the refresh below then shows the old
  // unit again.
  if (Refused(Constrain(dialog, id))) {
    s->byImageShiftUnit = old;
    Check(dialog, kMm, !Inches(s));
    Check(dialog, kInch, Inches(s));
  }
  Hint(dialog);
  RefreshRanges(dialog, s);
  ShowDistances(dialog, s);
  // After an accepted switch this stores nothing, because the unit in force is already the one
  // being switched to. After a refused one the old unit still holds, and values out of range are
  // clamped once more.
  for (const Distance& dist : kDistances) ReadDistance(dialog, s, dist, true);
  ShowDistances(dialog, s);
  Enabling(dialog, s);
  // Left set, it would make ReadDistance pass over valid typed values.
  d.switching = 0;
}

// A radio pair or the follow check box: the field, the constraint pass
// (taking a refused change back) and what follows the change.
void OnChoice(HWND dialog, OEMDEV* s, int id) {
  // The switch picks the settings byte and the value the controls now show; the common code below
  // stores it, tests it and can take it back.
  BYTE* field = nullptr;
  BYTE value = 0;
  switch (id) {
    // Stored as 0 for the driver's setting and 1 for the device's.
    case kDriver: case kPrinter: field = &s->nImgShiftSetting, value = Checked(dialog, kDriver) ? 0 : 1; break;
    case kFrontLeft: case kFrontRight: field = &s->ImgShiftFronSide.byHShift, value = Checked(dialog, kFrontRight); break;
    case kFrontUp: case kFrontDown: field = &s->ImgShiftFronSide.byVShift, value = Checked(dialog, kFrontDown); break;
    case kBackLeft: case kBackRight: field = &s->ImgShiftBackSide.byHShift, value = Checked(dialog, kBackRight); break;
    case kBackUp: case kBackDown: field = &s->ImgShiftBackSide.byVShift, value = Checked(dialog, kBackDown); break;
    case kBackAuto: field = &s->bImgShiftBackAuto, value = Checked(dialog, kBackAuto); break;
    default: return;
  }
  const BYTE old = *field;
  *field = value;
  if (Refused(Constrain(dialog, id))) {
    *field = old;
    // The click has already changed the controls, so they are set back from the settings.
    RefreshRadios(dialog, s);
  }
  Hint(dialog);
  Enabling(dialog, s);
  // Only the front's directions carry over to the back; a change of the back's own radios stays
  // with the back.
  if (id == kFrontLeft || id == kFrontRight || id == kFrontUp || id == kFrontDown) SyncBackSideShift(dialog, s, id);
  // Checking the box brings over distances and directions at once (id 0). Clearing it copies
  // nothing, and the back keeps its values.
  if (id == kBackAuto) SyncBackSideShift(dialog, s, 0);
}

void OnDefault(HWND dialog, OEMDEV* s) {
  ImageShiftDialog& d = Dialogs()[dialog];
  SetFocus(GetDlgItem(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    s->byImageShiftUnit = def->byImageShiftUnit;
    s->nImgShiftSetting = def->nImgShiftSetting;
    s->bImgShiftBackAuto = def->bImgShiftBackAuto;
    for (bool front : {true, false}) {
      OemDev_ImgShiftFronSide& to = front ? s->ImgShiftFronSide : s->ImgShiftBackSide;
      const OemDev_ImgShiftFronSide& from = front ? def->ImgShiftFronSide : def->ImgShiftBackSide;
      to.byHShift = from.byHShift;
      to.byVShift = from.byVShift;
      to.nX = from.nX;
      to.nY = from.nY;
      to.nInterval = from.nInterval;
      to.nOffset = from.nOffset;
      // The inch values are worked out from the default millimetres rather than copied: 100 tenths
      // gives 100127 / 254 = 394.
      to.nX_Inch = INT16((from.nX * 1000 + 127) / 254);
      to.nY_Inch = INT16((from.nY * 1000 + 127) / 254);
      to.nInterval_Inch = INT16((from.nInterval * 1000 + 127) / 254);
      to.nOffset_Inch = INT16((from.nOffset * 1000 + 127) / 254);
    }
  }
  // SyncBackSideShift reads the follow box and the unit radio, so they must show the defaults
  // before it runs.
  RefreshRadios(dialog, s);
  SyncBackSideShift(dialog, s, 0);
  DoConstraints(0, dialog, d.tooltip, 0, -1);
  Hint(dialog);
  // The controls are filled again, because the constraint pass may have changed the settings since
  // the refresh above.
  RefreshRanges(dialog, s);
  RefreshRadios(dialog, s);
  ShowDistances(dialog, s);
  Enabling(dialog, s);
}

// Reads the edits once more without clamping. The first one that is empty or out of range brings
// up the warning and gets the focus, and the dialog stays open.
void OnOk(HWND dialog, OEMDEV* s) {
  for (const Distance& d : kDistances) {
    if (ReadDistance(dialog, s, d, false)) continue;
    const Range mm = MmRange(d);
    if (Inches(s)) {
      Range inch{};
      MmRangeToInchRange(mm.lo, mm.hi, &inch.lo, &inch.hi);
      // Each limit is split into whole inches and thousandths: 9842 gives 9 and 842. The lower
      // fraction loses its sign, so -9842 gives -9 and 842.
      ShowRangeWarning(dialog, 43, u"", {inch.lo / 1000, std::abs(inch.lo % 1000), inch.hi / 1000, inch.hi % 1000});
    } else {
      // Whole millimetres: 2500 gives 250.
      ShowRangeWarning(dialog, 42, u"", {mm.lo / 10, mm.hi / 10});
    }
    FocusDlgItem(dialog, d.edit);
    return;
  }
  EndDialog(dialog, IDOK);
}

}  // namespace

void MmRangeToInchRange(INT32 lo, INT32 hi, INT32* inchLo, INT32* inchHi) {
  // A range even on both sides stays even: -100 to 100 gives -393 to 393. The general rule below
  // would make its lower end -392.
  if (std::abs(lo) == std::abs(hi)) {
    const INT32 n = std::abs(lo) * 1000 / 254;
    *inchLo = -n;
    *inchHi = n;
    return;
  }
  *inchLo = (lo * 1000 + 253) / 254;
  *inchHi = hi * 1000 / 254;
}

// Builds the text shown beside an edit: unit 0 with -5 and 2500 gives mm[-0.5...250.0]. A range of
// 0 to 0 gives an empty label.
std::u16string FormatShiftRangeLabel(int unit, INT32 lower, INT32 upper) {
  if (lower == 0 && upper == 0) return {};
  // The sign stays with a limit between -1 and 0 (-0.5 mm).
  const int decimals = unit == 0 ? 1 : 3;
  return (unit == 0 ? u"mm[" : u"inch[") + FixedText(lower, decimals) + u"..." + FixedText(upper, decimals) + u"]";
}

INT_PTR ImageShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's own handler sees each message first, and one it takes goes no further.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  // Without an entry or settings there is nothing to work on, so the remaining messages get the
  // default handling.
  if (!s) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case 1258: case 1269: case 1265: case 1363:
          // Text written by the dialog itself also sends EN_UPDATE; the check keeps that from
          // being handled as typing.
          if (code == EN_UPDATE && !dialog_frame::Refreshing(dialog)) OnDistanceChange(dialog, s, id);
          return TRUE;
        case kMm: case kInch:
          if (code == BN_CLICKED) OnUnit(dialog, s, id);
          return TRUE;
        case kDriver: case kPrinter: case kFrontLeft: case kFrontRight: case kFrontUp: case kFrontDown:
        case kBackLeft: case kBackRight: case kBackUp: case kBackDown: case kBackAuto:
          if (code == BN_CLICKED) OnChoice(dialog, s, id);
          return TRUE;
        case kDefault: OnDefault(dialog, s); return TRUE;
        case IDOK: OnOk(dialog, s); return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(it->second.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, it->second.ctx, 2391, u"Image Shift Settings Dialog", kClip, int(std::size(kClip)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      // The arrows step by the unit shown, with one decimal for millimetres and three for inches.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->code == UINT(UDN_DELTAPOS))
        dialog_frame::StepUpDown(dialog, header, Checked(dialog, kMm) ? 1 : 3);
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != UINT(kStop)) return FALSE;
      ReqDrawStopInfoIcon(dialog, kStop, item, StopIconTable);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // Finish needs the tooltip from the entry, so the entry is erased after it.
      dialog_frame::Finish(dialog, it->second.tooltip);
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
