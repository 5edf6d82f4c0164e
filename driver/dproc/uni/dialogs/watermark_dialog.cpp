// The watermark dialog: the merged list of public and private watermarks,
// the chosen one edited in the settings record with a live preview, and the
// rows written back into the sheet's three lists on OK.
#include "dialogs/watermark_dialog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <strings.h>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/watermark_preview.h"
#include "files/dialog_lists.h"
#include "files/preset_sheet.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/commdlg.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"
#include "settings/watermark_lists.h"
#include "sheet_layout.h"
#include "watermark_store.h"

namespace {

// Number of the dialog template, used as the dialog's identity for the device hook, the frame
// set-up and the hints.
constexpr INT32 kTemplate = 111;
constexpr int kList = 1681, kUp = 1679, kDown = 1680, kName = 1677, kText = 1678, kNew = 1602, kDelete = 1684,
              kPreview = kWatermarkPreviewControl, kSliderX = 1697, kSliderY = 1696, kEditX = 1443, kSpinX = 1444,
              kEditY = 1447, kSpinY = 1448, kCentre = 1342, kAngle = 1344, kSpinAngle = 1346, kFont = 1350,
              kStyle = 1352, kColour = 1351, kColourLabel = 1687, kSize = 1689, kSpinSize = 1349, kFrame = 1692,
              kDensity = 1675, kSample = 1451, kDensityLabel = 1385, kLight = 1694, kDark = 1695, kSharing = 1581,
              kTransparent = 1056, kFirstPage = 1054, kRepeat = 1234, kInfo1 = 1439, kInfo2 = 1440;
constexpr int kDefault = 1032, kHelp = 9;
// SheetUiState of the PostScript sheets: the watermark preview record the
// Stamp page keeps, and the colour dialog's 16 custom colours.
constexpr size_t kUiWmkPreview = 60, kUiCustomColours = 72;
// Two bits of the sheet's dialog-mode flags tell whether the chosen watermark is public or
// private. SetSharingBits sets one and clears the other.
constexpr DWORD kSharingPublic = 0x20, kSharingPrivate = 0x40;
// Capacities of the sheet's public and private lists. UpdateButtons uses them to switch off New
// and the sharing box before a list would overflow.
constexpr INT32 kPublicMost = kSheetPublicWmCapacity, kPrivateMost = kSheetPrivateWmCapacity;

// Controls that edit the chosen watermark (enabled by the editable rule).
constexpr int kEditing[] = {kName,    kText,    kFont,        kStyle,     kColour,   kDensity, kSize,  kSpinSize,
                            kAngle,   kSpinAngle, kFrame,     kEditX,     kSpinX,    kEditY,   kSpinY, kSliderX,
                            kSliderY, kCentre,  kTransparent, kFirstPage, kRepeat,   kSharing, kDelete, kDefault};
// Controls that stay usable while the sheet may not change settings.
constexpr int kAlwaysUsable[] = {IDOK, IDCANCEL, kHelp, kPreview, kInfo1, kInfo2};
// Pairs of control id and help id, ended by a pair of zeros.
constexpr int kHelpIds[] = {kList, 5000, kUp, 5000, kDown, 5000, kName, 5000, kText, 5000, kNew, 5000, kDelete, 5000,
                            kFont, 5000, kStyle, 5000, kColour, 5000, kSize, 5000, kAngle, 5000, kFrame, 5000,
                            kEditX, 5000, kEditY, 5000, kCentre, 5000, kSharing, 5000, kTransparent, 5000,
                            kFirstPage, 5000, kRepeat, 5000, kDefault, 5000, 1015, -1, 1016, -1, 1069, -1, 0, 0};
constexpr int kClipControls[][2] = {{1450, 5}, {kUp, 1},   {kDown, 1},         {kNew, 1},       {kDelete, 1},
                                    {1682, 2}, {1683, 2},  {1685, 2},          {1686, 2},       {kColourLabel, 2},
                                    {1688, 2}, {1345, 2},  {1691, 2},          {1449, 5},       {kCentre, 1},
                                    {kTransparent, 3}, {kFirstPage, 3}, {kRepeat, 3}, {kSharing, 3}, {IDOK, 1},
                                    {IDCANCEL, 1}, {kDefault, 1}, {kHelp, 1}};

// Fields of the packed watermark record, read and written by copy.
std::u16string ReadWide(const WMInfo& w, size_t offset, size_t units) {
  std::u16string out;
  const BYTE* p = reinterpret_cast<const BYTE*>(&w) + offset;
  for (size_t i = 0; i < units; ++i) {
    WCHAR c = 0;
    // Copied bytewise because a field of the packed record need not be aligned for WCHAR. Reading
    // ends at the first zero or after the field's full length, so an unterminated field is not
    // overrun.
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    out += c;
  }
  return out;
}
void WriteWide(WMInfo& w, size_t offset, size_t units, const std::u16string& text, size_t most) {
  BYTE* p = reinterpret_cast<BYTE*>(&w) + offset;
  // The whole field is cleared first, which leaves no remains of a longer old text behind the new
  // one. Records are compared with memcmp, where such remains would count as a difference.
  std::memset(p, 0, units * 2);
  // At least one unit stays zero as terminator. With 32 units and a limit of 31, a text of 40
  // characters is cut to 31.
  const size_t n = std::min({text.size(), most, units - 1});
  std::memcpy(p, text.data(), n * 2);
}
std::u16string Title(const WMInfo& w) { return ReadWide(w, offsetof(WMInfo, szWmkTitle), 32); }
std::u16string Text(const WMInfo& w) { return ReadWide(w, offsetof(WMInfo, szWmkStr), 129); }
std::u16string Face(const WMInfo& w) { return ReadWide(w, offsetof(WMInfo, szFontName), 32); }

// What the open dialog keeps: its context, tooltip, the model's colour
// kind and whether the user may change public watermarks.
struct WatermarkDialog {
  // The sheet context received with WM_INITDIALOG. The dialog borrows it and does not free it.
  const void* ctx = nullptr;
  // Obtained from dialog_frame::Begin and given back through dialog_frame::Finish on either way
  // out.
  HWND tooltip = nullptr;
  // Selects the density slider instead of the colour list, both for showing the record and for
  // reading it back.
  bool mono = false;
  // Worked out once on opening. It governs whether public rows can be edited, created or deleted
  // and whether the sharing box can be used.
  bool mayChangePublic = false;
};

// Null until OnInit has stored the state and again once Close has cleared it. WatermarkDlgProc
// ignores ordinary messages while it is null.
WatermarkDialog* StateOf(HWND dialog) {
  return reinterpret_cast<WatermarkDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
// Accepts a null state, which DrawRow relies on when a row is painted without one.
OEMDEV* Settings(const WatermarkDialog* d) { return d ? GetSheetDocSettings(d->ctx) : nullptr; }
WatermarkPreview* PreviewOf(const void* ctx) {
  // Fax sheets are left out because the preview's offset belongs to the PostScript sheets' UI
  // state. Callers have to expect null.
  const BYTE* ui = GetSheetKind(ctx) == SheetKind::Fax ? nullptr : GetSheetUiState(ctx);
  return ui ? LoadField<WatermarkPreview*>(ui, kUiWmkPreview) : nullptr;
}
DWORD* SharingWord(const void* ctx) {
  BYTE* ui = GetSheetUiState(ctx);
  return ui ? reinterpret_cast<DWORD*>(ui + sheet::kUiDialogModeFlags) : nullptr;
}
void SetSharingBits(const void* ctx, bool isPublic) {
  if (DWORD* w = SharingWord(ctx)) {
    DWORD v = 0;
    // The word is read and written by copy, as its place in the UI state need not be aligned.
    std::memcpy(&v, w, 4);
    // Both bits are cleared before one is set, and the other flags survive: 0x43 made public
    // becomes 0x23.
    v = (v & ~(kSharingPublic | kSharingPrivate)) | (isPublic ? kSharingPublic : kSharingPrivate);
    std::memcpy(w, &v, 4);
  }
}
// Without a UI state the watermark counts as private.
bool SharingPublic(const void* ctx) {
  DWORD v = 0;
  if (const DWORD* w = SharingWord(ctx)) std::memcpy(&v, w, 4);
  return (v & kSharingPublic) != 0;
}
COLORREF* CustomColours(const void* ctx) {
  // Null for fax sheets and sheets without UI state. OnChoice then gives the colour dialog a
  // temporary array.
  BYTE* ui = GetSheetKind(ctx) == SheetKind::Fax ? nullptr : GetSheetUiState(ctx);
  return ui ? reinterpret_cast<COLORREF*>(ui + kUiCustomColours) : nullptr;
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND dialog, int id, bool on) {
  // A control that the dialog does not contain is passed over.
  if (HWND c = Item(dialog, id)) EnableWindow(c, on ? TRUE : FALSE);
}

int RowCount(HWND dialog) {
  const LRESULT n = SendMessageW(Item(dialog, kList), LB_GETCOUNT, 0, 0);
  // LB_ERR is negative and is reported as an empty list, so loops over the rows simply do not run.
  return n > 0 ? int(n) : 0;
}
// The list box holds the pointer as item data and the dialog owns the memory behind it. Null comes
// back for a position outside the list, so a stale stored position can be passed in.
WatermarkListItem* Row(HWND dialog, int i) {
  if (i < 0 || i >= RowCount(dialog)) return nullptr;
  const LRESULT data = SendMessageW(Item(dialog, kList), LB_GETITEMDATA, WPARAM(i), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<WatermarkListItem*>(data);
}
// Negative when no row is selected, which Commit checks for.
int Selection(HWND dialog) { return int(SendMessageW(Item(dialog, kList), LB_GETCURSEL, 0, 0)); }
void Select(HWND dialog, int i) { SendMessageW(Item(dialog, kList), LB_SETCURSEL, WPARAM(i), 0); }
std::u16string RowText(HWND dialog, int i) {
  WCHAR text[80] = {};
  // LB_GETTEXT takes no buffer size, so the length is asked first. A text that would not fit with
  // its terminator yields an empty string.
  if (SendMessageW(Item(dialog, kList), LB_GETTEXTLEN, WPARAM(i), 0) < 80)
    SendMessageW(Item(dialog, kList), LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
  return text;
}
// Puts a row in place i with its text and item data.
void InsertRow(HWND dialog, int i, const std::u16string& text, WatermarkListItem* item) {
  HWND list = Item(dialog, kList);
  // Inserting at an explicit index keeps the order chosen by the user, which WriteBack later
  // stores.
  const LRESULT at = SendMessageW(list, LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) SendMessageW(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(item));
}
WatermarkListItem* NewRow(bool isPublic, const WMInfo& info) {
  // Zeroed memory from LocalAlloc, so it has to be released with LocalFree, as OnDelete and
  // FreeRows do. Null when memory runs out.
  auto* item = static_cast<WatermarkListItem*>(LocalAlloc(LPTR, sizeof(WatermarkListItem)));
  if (!item) return nullptr;
  item->bPublic = isPublic ? 1 : 0;
  item->Info = info;
  return item;
}
int CountRows(HWND dialog, bool isPublic) {
  return isPublic ? CountPublicWatermarks(dialog) : CountPrivateWatermarks(dialog);
}

// The watermark dialog's text of a general message with up to two number
// inserts, as a warning.
void Warn(HWND dialog, INT32 text, INT32 extra, INT_PTR a = 0, INT_PTR b = 0) {
  ShowModelMessageBox(dialog, 1, text, extra, MB_OK | MB_ICONWARNING, a, b);
}
void FocusOn(HWND dialog, int id) {
  // WM_NEXTDLGCTL instead of SetFocus lets the dialog manager keep the default button and the
  // edit's selection in step with the focus.
  if (HWND c = Item(dialog, id)) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
}

// --- Combo boxes ---

// The rows of the model's option table (style, colour or frame) with a text.
void FillOptions(HWND dialog, int id, LPCSTR table) {
  const StaticOptionList* found = FindStaticOptionList(table);
  // The record size is compared before the cast, so a table with another row layout leaves the
  // combo box as it is.
  if (!found || found->recordSize != sizeof(FeatureOption)) return;
  const auto* list = static_cast<const FeatureOption*>(found->list);
  const int capacity = found->capacity;
  HWND combo = Item(dialog, id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The table ends at the first row with an empty key or at its capacity, whichever comes first.
  for (int i = 0; i < capacity && list[i].szKey[0]; ++i) {
    if (!list[i].szName[0]) continue;  // a row the model data names no text for
    WCHAR name[49] = {};
    std::memcpy(name, list[i].szName, sizeof list[i].szName);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    // The colour list carries the colour itself, the others their row.
    const LPARAM data =
        id == kColour ? LPARAM(DWORD(list[i].nValue)) : reinterpret_cast<LPARAM>(&list[i]);
    // For styles and frames the item data points into the static table, so these rows own nothing
    // and need no clean-up.
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), data);
  }
}

void FillFonts(HWND dialog) {
  // The set supplies the names sorted and without duplicates.
  const std::set<std::u16string> faces = dialog_parts::TrueTypeFaces(dialog);
  HWND combo = Item(dialog, kFont);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& f : faces) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
}

void SelectFace(HWND dialog, const std::u16string& face) {
  HWND combo = Item(dialog, kFont);
  LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(face.c_str()));
  // A face this display does not offer stays choosable as the watermark has it.
  if (at < 0 && !face.empty()) at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
  // With an empty face the index is still negative, which clears the selection. SelectedFace then
  // returns an empty string and ReadFields refuses it.
  SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
}

std::u16string SelectedFace(HWND dialog) {
  HWND combo = Item(dialog, kFont);
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Nothing selected and a name too long for the buffer both give an empty string.
  if (sel < 0 || SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0) >= 64) return {};
  WCHAR text[64] = {};
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
  return text;
}

// The colour row of the colour: its exact row, else the user's-choice row
// (the last one whose item data has a nonzero top byte) takes it.
void SelectColour(HWND dialog, COLORREF colour) {
  HWND combo = Item(dialog, kColour);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  LRESULT custom = -1;
  for (LRESULT i = 0; i < n; ++i) {
    const DWORD data = DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    // The whole value is compared, top byte included. If 0x00123456 is in no row, the
    // user's-choice row is given 0xFF123456 and selected.
    if (data == colour) {
      SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
      return;
    }
    if (data & 0xFF000000u) custom = i;
  }
  if (custom >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(custom), LPARAM(DWORD(colour | 0xFF000000u)));
  // Without a user's-choice row the index is still -1, and the combo box is left with no
  // selection.
  SendMessageW(combo, CB_SETCURSEL, WPARAM(custom), 0);
}

// Returns false, with the value untouched, when no row is selected or a row carries no data.
// Callers then keep the old setting.
bool SelectedValue(HWND dialog, int id, INT32* value) {
  HWND combo = Item(dialog, id);
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel < 0) return false;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, WPARAM(sel), 0);
  if (data == CB_ERR) return false;
  // The colour list stores the value itself as item data, while the style and frame lists store a
  // pointer to the option row, as set up by FillOptions.
  if (id == kColour) *value = INT32(DWORD(data));
  else if (data) *value = reinterpret_cast<const FeatureOptionHead*>(data)->nValue;
  else return false;
  return true;
}

// --- Refreshers ---

INT32 DensityOf(COLORREF colour) { return 255 - GetRValue(colour); }

void RefreshPreview(HWND dialog, const WatermarkDialog* d) {
  const OEMDEV* s = Settings(d);
  if (!s) return;
  if (WatermarkPreview* p = PreviewOf(d->ctx)) {
    // A local copy, because the record's field is packed and the preview function takes a pointer
    // to an aligned structure.
    const WMInfo w = s->WmkInfo;
    SetFontOfWatermark(p, &w);
  }
  // The picture and the density sample are owner-drawn, so invalidating them is enough. Their
  // WM_DRAWITEM reads the record again.
  InvalidateRect(Item(dialog, kPreview), nullptr, FALSE);
  InvalidateRect(Item(dialog, kSample), nullptr, FALSE);
}

// Copies the record into the controls and never the other way. Whoever changes the record or the
// sharing bits must do so before calling it.
void RefreshControls(HWND dialog, const WatermarkDialog* d) {
  const OEMDEV* s = Settings(d);
  if (!s) return;
  const WMInfo w = s->WmkInfo;
  // While this object lives, WatermarkDlgProc swallows WM_COMMAND. Without it, setting an edit's
  // text would come back as EN_CHANGE and OnEditChange would write half-refreshed values.
  dialog_frame::RefreshScope scope(dialog);
  SetDlgItemTextW(dialog, kName, Title(w).c_str());
  SetDlgItemTextW(dialog, kText, Text(w).c_str());
  SelectFace(dialog, Face(w));
  SelectItemByValue(Item(dialog, kStyle), w.nStyle);
  SelectItemByValue(Item(dialog, kFrame), w.wFrame);
  // Just one of the two is set, since on density models the colour list is never filled.
  if (d->mono) {
    SendDlgItemMessageW(dialog, kDensity, TBM_SETPOS, TRUE, DensityOf(w.crColor));
  } else {
    SelectColour(dialog, w.crColor);
  }
  dialog_frame::ShowEditNumber(dialog, kSize, w.wSize);
  SendDlgItemMessageW(dialog, kSpinSize, UDM_SETPOS32, 0, w.wSize);
  dialog_frame::ShowEditNumber(dialog, kAngle, w.nAngle);
  SendDlgItemMessageW(dialog, kSpinAngle, UDM_SETPOS32, 0, w.nAngle);
  dialog_frame::ShowEditNumber(dialog, kEditX, w.ptWmkPos.x);
  SendDlgItemMessageW(dialog, kSpinX, UDM_SETPOS32, 0, w.ptWmkPos.x);
  dialog_frame::ShowEditNumber(dialog, kEditY, w.ptWmkPos.y);
  SendDlgItemMessageW(dialog, kSpinY, UDM_SETPOS32, 0, w.ptWmkPos.y);
  SendDlgItemMessageW(dialog, kSliderX, TBM_SETPOS, TRUE, w.ptWmkPos.x);
  // A vertical slider has its minimum at the top while a larger y means further up, so the sign is
  // turned: y = 40 puts the thumb at -40, in the upper half. OnSlider turns it back.
  SendDlgItemMessageW(dialog, kSliderY, TBM_SETPOS, TRUE, -w.ptWmkPos.y);
  Check(dialog, kTransparent, w.bBkGrnd != 0);
  Check(dialog, kFirstPage, w.bFstPg != 0);
  Check(dialog, kRepeat, w.bMultiStamp != 0);
  // The sharing state is taken from the sheet's flags, as the watermark record itself has no field
  // for it here.
  Check(dialog, kSharing, SharingPublic(d->ctx));
}

// Moves the focus off a control that is about to be disabled.
void KeepFocusUsable(HWND dialog, bool backwards) {
  HWND focus = GetFocus();
  // A disabled control that keeps the focus would leave the keyboard dead. Focus in another window
  // is left alone.
  if (!focus || IsWindowEnabled(focus) || GetParent(focus) != dialog) return;
  if (HWND next = GetNextDlgTabItem(dialog, focus, backwards ? TRUE : FALSE)) SetFocus(next);
}

// The button states after every change.
void UpdateButtons(HWND dialog, const WatermarkDialog* d) {
  const OEMDEV* s = Settings(d);
  if (!s) return;
  const bool a = d->mayChangePublic;
  const int p = CountRows(dialog, true), q = CountRows(dialog, false), n = RowCount(dialog);
  const bool empty = n == 0;
  const WatermarkListItem* row = Row(dialog, s->wWmkListPos);
  // With no row to ask, the sheet's flags decide.
  const bool pub = row ? row->bPublic != 0 : SharingPublic(d->ctx);
  // A watermark with a key can be neither deleted nor made private while it is public.
  const bool key = s->WmkInfo.szKey[0] != 0;
  // Private rows can be edited by any user, public ones just by those who may change public
  // watermarks. An empty list has nothing to edit.
  const bool editable = (pub ? a : true) && !empty;
  for (int id : kEditing) Enable(dialog, id, editable);
  if (editable) {
    // Narrows what the loop above enabled. Switching the box moves the watermark to the other
    // list, so that list needs a free place: a public row wants room among the private ones and
    // the reverse.
    Enable(dialog, kSharing, !empty && a && (pub ? q < kPrivateMost && !key : p < kPublicMost));
    Enable(dialog, kDelete, !empty && (!pub || (a && !key)));
  }
  // New stays available while there is room for at least one kind that the user may create. OnNew
  // then picks the kind.
  Enable(dialog, kNew, q < kPrivateMost || (a && p < kPublicMost));
  Enable(dialog, kUp, !empty && s->wWmkListPos > 0);
  // With three rows the last position is 2, and 2 + 1 < 3 fails, so Down is off there.
  Enable(dialog, kDown, !empty && s->wWmkListPos + 1 < p + q);
  for (int id : {kTransparent, kFirstPage, kRepeat, kDefault}) Enable(dialog, id, !empty && editable);
  // Has to come after the rules above, because it overrides them: on a locked sheet all children
  // but the harmless few are switched off.
  if (!IsSheetChangeAllowed(d->ctx)) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      const int id = GetDlgCtrlID(c);
      if (std::find(std::begin(kAlwaysUsable), std::end(kAlwaysUsable), id) == std::end(kAlwaysUsable))
        EnableWindow(c, FALSE);
    }
  }
  // Runs after the enabling is settled, since it looks for a focused control that has just been
  // disabled. From Down the search goes backwards, from other controls forwards.
  KeepFocusUsable(dialog, GetFocus() == Item(dialog, kDown));
  InvalidateRect(Item(dialog, kList), nullptr, FALSE);
}

// For changes that replace the whole record. Smaller edits call just the refreshers they need,
// which avoids rewriting an edit while the user types in it.
void Refresh(HWND dialog, const WatermarkDialog* d) {
  RefreshControls(dialog, d);
  RefreshPreview(dialog, d);
  UpdateButtons(dialog, d);
}

void Hint(HWND dialog, const WatermarkDialog* d) { DispHint(dialog, d->ctx, kTemplate, TRUE); }
bool Refused(int r) { return r == kCstRefused || r == kCstConflict; }
// Runs the settings rules on behalf of a control. OnDefault and OnDelete also pass 0, where the
// change does not come from a single control.
int Constrain(HWND dialog, const WatermarkDialog* d, int control) {
  return DoConstraints(0, dialog, d->tooltip, WORD(control), -1);
}

// --- Checks ---

// The name edit: not empty and no other row's name; then into the record.
bool CheckName(HWND dialog, OEMDEV* s) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, kName, text, 64);
  const std::u16string name = text;
  if (name.empty()) {
    Warn(dialog, 3, 140);
    FocusOn(dialog, kName);
    return false;
  }
  for (int i = 0; i < RowCount(dialog); ++i) {
    // The chosen row is skipped because OnEditChange has already given it the typed name, so it
    // would clash with itself.
    if (i == s->wWmkListPos || RowText(dialog, i) != name) continue;
    ShowModelMessageBoxText(dialog, 1, 4, 180, MB_OK | MB_ICONWARNING, name.c_str(), nullptr);
    FocusOn(dialog, kName);
    return false;
  }
  // The record is copied out, altered and assigned back as a whole, a pattern used throughout
  // because its fields are packed.
  WMInfo w = s->WmkInfo;
  WriteWide(w, offsetof(WMInfo, szWmkTitle), 32, name, 31);
  s->WmkInfo = w;
  return true;
}

bool NumberInRange(HWND dialog, int edit, INT32 low, INT32 high, INT32* value) {
  // The limits are tested after a successful read only, and both ends are allowed. An empty or
  // unreadable edit counts as out of range.
  return dialog_frame::ReadEditNumber(dialog, edit, value) && *value >= low && *value <= high;
}

// Every field read and checked, in the dialog's order; the first failure
// warns and takes the focus.
bool ReadFields(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  if (!CheckName(dialog, s)) return false;
  // Copied after CheckName, which has already stored the new title in the record. An earlier copy
  // would bring the old title back at the final assignment. Later fields gather in this copy, so a
  // failure further down stores none of them.
  WMInfo w = s->WmkInfo;
  WCHAR text[200] = {};
  // The size of 129 includes the terminator, so at most 128 characters are read, as many as the
  // record's field holds.
  GetDlgItemTextW(dialog, kText, text, 129);
  if (!text[0]) {
    Warn(dialog, 3, 141);
    FocusOn(dialog, kText);
    return false;
  }
  WriteWide(w, offsetof(WMInfo, szWmkStr), 129, text, 128);
  const std::u16string face = SelectedFace(dialog);
  if (face.empty()) {
    FocusOn(dialog, kFont);
    return false;
  }
  WriteWide(w, offsetof(WMInfo, szFontName), 32, face, 31);
  INT32 v = 0;
  // The limits here, in OnEditChange and in SetRanges have to agree. Otherwise the spin could
  // reach a value that is refused on OK.
  if (!NumberInRange(dialog, kSize, 7, 600, &v)) {
    Warn(dialog, 2, 70, 7, 600);
    FocusOn(dialog, kSize);
    return false;
  }
  w.wSize = WORD(v);
  if (!SelectedValue(dialog, kStyle, &v)) {
    FocusOn(dialog, kStyle);
    return false;
  }
  w.nStyle = INT16(v);
  if (!NumberInRange(dialog, kAngle, -180, 180, &v)) {
    Warn(dialog, 2, 71, -180, 180);
    FocusOn(dialog, kAngle);
    return false;
  }
  w.nAngle = INT16(v);
  if (d->mono) {
    const INT32 p = INT32(SendDlgItemMessageW(dialog, kDensity, TBM_GETPOS, 0, 0));
    // Multiplying by 0x010101 repeats the byte in all three channels: position 55 gives 200 and so
    // 0xC8C8C8.
    w.crColor = DWORD(255 - std::clamp(p, 0, 255)) * 0x010101u;
  } else {
    if (!SelectedValue(dialog, kColour, &v)) {
      FocusOn(dialog, kColour);
      return false;
    }
    w.crColor = DWORD(v);
  }
  if (!SelectedValue(dialog, kFrame, &v)) {
    FocusOn(dialog, kFrame);
    return false;
  }
  w.wFrame = WORD(v);
  for (int edit : {kEditX, kEditY}) {
    if (!NumberInRange(dialog, edit, -100, 100, &v)) {
      Warn(dialog, 2, 72, -100, 100);
      FocusOn(dialog, edit);
      return false;
    }
    (edit == kEditX ? w.ptWmkPos.x : w.ptWmkPos.y) = v;
  }
  // The sharing state is written after the last check that can fail, so a refused field leaves
  // both the flags and the row's mark as they were.
  const bool pub = Checked(dialog, kSharing);
  SetSharingBits(d->ctx, pub);
  if (WatermarkListItem* row = Row(dialog, s->wWmkListPos)) row->bPublic = pub ? 1 : 0;
  w.bBkGrnd = Checked(dialog, kTransparent) ? 1 : 0;
  w.bFstPg = Checked(dialog, kFirstPage) ? 1 : 0;
  w.bMultiStamp = Checked(dialog, kRepeat) ? 1 : 0;
  s->WmkInfo = w;
  return true;
}

// Takes row i as the chosen watermark.
void TakeRow(HWND dialog, const WatermarkDialog* d, int i) {
  OEMDEV* s = Settings(d);
  const WatermarkListItem* row = Row(dialog, i);
  if (!s || !row) return;
  // Record, position and sharing bits move together. UpdateButtons and ReadFields combine them and
  // would mix two watermarks if one lagged behind.
  s->WmkInfo = row->Info;
  s->wWmkListPos = WORD(i);
  SetSharingBits(d->ctx, row->bPublic != 0);
}

// Commits the chosen watermark into its row and moves to the row selected
// now; false (the old row selected again) when a field does not pass.
bool Commit(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  if (!s) return false;
  // Nothing to commit counts as success, which lets OK close the dialog with an empty list.
  if (RowCount(dialog) == 0) return true;
  const int selected = Selection(dialog);
  // The list box already shows the new selection, while the stored position still names the row
  // whose values are in the fields. Commit depends on this difference to know where to save.
  const WORD before = s->wWmkListPos;
  if (selected < 0 || !ReadFields(dialog, d)) {
    Select(dialog, before);
    return false;
  }
  // Saved before TakeRow overwrites the record with the newly selected row's watermark.
  if (WatermarkListItem* row = Row(dialog, before)) {
    row->Info = s->WmkInfo;
    row->bPublic = SharingPublic(d->ctx) ? 1 : 0;
  }
  TakeRow(dialog, d, selected);
  // If the rules refuse the new watermark, the old row is taken again. The result is still true,
  // since the edited fields passed and were saved.
  if (Refused(Constrain(dialog, d, kList))) {
    TakeRow(dialog, d, before);
    Select(dialog, before);
  }
  Hint(dialog, d);
  Refresh(dialog, d);
  return true;
}

// --- Commands ---

void OnNew(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  // The fields of the current row are saved first, as the new row will replace them in the record.
  // If one does not pass, no row is added.
  if (!Commit(dialog, d)) return;
  if (Refused(Constrain(dialog, d, kList))) Select(dialog, s->wWmkListPos);
  Hint(dialog, d);
  // A new watermark is public when the user may change public ones and there is room, and private
  // otherwise.
  const bool pub = d->mayChangePublic && CountRows(dialog, true) < kPublicMost;
  WatermarkListItem* item = NewRow(pub, g_WatermarkTemplate);
  if (!item) return;
  const int at = RowCount(dialog);
  // The name starts empty. CheckName refuses an empty name, so the user cannot leave the row or
  // press OK before typing one.
  InsertRow(dialog, at, u"", item);
  Select(dialog, at);
  // Taken before the refresh, because the controls show the record and not the row.
  TakeRow(dialog, d, at);
  Refresh(dialog, d);
  FocusOn(dialog, kName);
  Constrain(dialog, d, kList);
}

void OnDelete(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  const int i = s->wWmkListPos;
  WatermarkListItem* row = Row(dialog, i);
  if (!row) return;
  const std::u16string name = RowText(dialog, i);
  if (ShowModelMessageBoxText(dialog, 5, 6, 320, MB_YESNO | MB_ICONQUESTION, name.c_str(), nullptr) == IDNO) return;
  SendMessageW(Item(dialog, kList), LB_DELETESTRING, WPARAM(i), 0);
  // Freed after the row has left the list box, since painting the row reads the memory through its
  // item data.
  LocalFree(row);
  const int n = RowCount(dialog);
  if (n == 0) {
    // With no row left the record falls back to the template and position 0, so it does not go on
    // describing the deleted watermark.
    s->wWmkListPos = 0;
    s->WmkInfo = g_WatermarkTemplate;
  } else {
    // The following row moves up into the gap and is chosen. After deleting the last of four,
    // min(3, 2) picks the new last row.
    const int next = std::min(i, n - 1);
    Select(dialog, next);
    TakeRow(dialog, d, next);
  }
  Refresh(dialog, d);
  Constrain(dialog, d, 0);
  Constrain(dialog, d, kList);
  UpdateButtons(dialog, d);
  // The deletion may have disabled the button that had the focus. The list is the place to go on
  // from.
  HWND focus = GetFocus();
  if (!focus || !IsWindowEnabled(focus)) SetFocus(Item(dialog, kList));
}

void OnMove(HWND dialog, const WatermarkDialog* d, int step) {
  OEMDEV* s = Settings(d);
  const int i = s->wWmkListPos, j = i + step;
  if (j < 0 || j >= RowCount(dialog)) return;
  WatermarkListItem* row = Row(dialog, i);
  // The row carries the watermark as the fields show it now.
  row->Info = s->WmkInfo;
  const std::u16string text = RowText(dialog, i);
  // Deleting and inserting works in both directions because j is the row's final index: moving A
  // down in A B C leaves B C, and inserting at 1 gives B A C. The same item pointer is reused, so
  // nothing is freed.
  SendMessageW(Item(dialog, kList), LB_DELETESTRING, WPARAM(i), 0);
  InsertRow(dialog, j, text, row);
  Select(dialog, j);
  // The position follows the row, so a commit message posted by the repaint finds selection and
  // position equal and does nothing.
  s->wWmkListPos = WORD(j);
  UpdateButtons(dialog, d);
}

void OnDefault(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  FocusDlgItem(dialog, kDefault);
  const WMInfo current = s->WmkInfo;
  // Everything returns to the template except the name and the text, which the user keeps.
  WMInfo w = g_WatermarkTemplate;
  WriteWide(w, offsetof(WMInfo, szWmkTitle), 32, Title(current), 31);
  WriteWide(w, offsetof(WMInfo, szWmkStr), 129, Text(current), 128);
  // A public watermark with a key goes back to the built-in entry of that key instead, including
  // the entry's own name and text. If no entry matches, the template with the kept name and text
  // stands.
  if (SharingPublic(d->ctx) && current.szKey[0]) {
    for (int k = 0; k < kWatermarkCapacity && g_WatermarkList[k].szWmkTitle[0]; ++k) {
      if (strncasecmp(g_WatermarkList[k].szKey, current.szKey, sizeof current.szKey) != 0) continue;
      w = g_WatermarkList[k];
      break;
    }
  }
  s->WmkInfo = w;
  Constrain(dialog, d, 0);
  Hint(dialog, d);
  Refresh(dialog, d);
}

// The text-fit check of OK: at the resolution in force the text must print
// at the size chosen.
bool SizeFitsResolution(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  // The check is passed over where it cannot be made or reported: no model data, a fax sheet, or
  // no text for the message.
  if (!g_pModelTable || GetSheetKind(d->ctx) == SheetKind::Fax || !GetMessageTextLength(kMessageStr, 251)) return true;
  // A copy is tested, so turning the watermark on for the check does not alter the sheet's
  // settings. It lives on the heap rather than the stack.
  auto probe = std::make_unique<OEMDEV>(*s);
  probe->bWmk = 1;
  CheckWatermarkSizes(d->ctx, probe.get());
  // The check reports through these two model fields. A zero size means there is nothing to warn
  // about.
  const INT32 resolution = g_pModelTable->nWmkResolutionV, size = g_pModelTable->nWmkResolutionValue;
  if (!size) return true;
  ShowModelMessageBox(dialog, 7, 251, 0, MB_OK | MB_ICONWARNING, resolution, size);
  FocusOn(dialog, kSize);
  return false;
}

// The rows back into the sheet's public, private and order lists.
void WriteBack(HWND dialog, const WatermarkDialog* d) {
  BYTE* ui = GetSheetUiState(d->ctx);
  if (!ui) return;
  using namespace sheet;
  // Returns the sheet's list at this offset and allocates it on first use. The pointer is stored
  // in the UI state, so the list outlives the dialog, and its full capacity is reserved at once so
  // that it never has to grow.
  auto list = [&](size_t at, size_t bytes) {
    void* p = LoadField<void*>(ui, at);
    if (!p) {
      p = GlobalAlloc(GPTR, bytes);
      StoreField(ui, at, p);
    }
    return static_cast<BYTE*>(p);
  };
  BYTE* pub = list(kUiPublicWmkList, size_t(kSheetPublicWmCapacity) * sizeof(WMInfo));
  BYTE* prv = list(kUiPrivateWmkList, size_t(kSheetPrivateWmCapacity) * sizeof(WMInfo));
  BYTE* order = list(kUiWmkOrderList, size_t(kSheetWmOrderCapacity) * sizeof(WMOrderRecord));
  if (!pub || !prv || !order) return;
  INT32 p = 0, q = 0, o = 0;
  for (int i = 0; i < RowCount(dialog); ++i) {
    const WatermarkListItem* row = Row(dialog, i);
    if (!row) continue;
    const bool isPublic = row->bPublic != 0;
    // A row whose list is full is skipped before anything is written, its order record included,
    // so each order record has a watermark to refer to.
    if (isPublic ? p >= kSheetPublicWmCapacity : q >= kSheetPrivateWmCapacity) continue;
    const WMInfo info = row->Info;
    std::memcpy((isPublic ? pub + size_t(p++) * sizeof(WMInfo) : prv + size_t(q++) * sizeof(WMInfo)), &info,
                sizeof info);
    // The order list keeps the sequence across both kinds. FillList later goes through it and
    // finds each watermark again by its name and kind.
    WMOrderRecord r{};
    SetListEntryName(&r, &info, isPublic);
    std::memcpy(order + size_t(o++) * sizeof r, &r, sizeof r);
  }
  // Both kinds add to the order count: two public rows and three private ones store 2, 3 and 5.
  StoreField<INT32>(ui, kUiPublicWmkCount, p);
  StoreField<INT32>(ui, kUiPrivateWmkCount, q);
  StoreField<INT32>(ui, kUiWmkOrderCount, o);
}

void FreeRows(HWND dialog) {
  for (int i = RowCount(dialog) - 1; i >= 0; --i) {
    if (WatermarkListItem* row = Row(dialog, i)) LocalFree(row);
    // The item data is cleared after freeing, so a late repaint or a second call meets null
    // instead of a dead pointer.
    SendMessageW(Item(dialog, kList), LB_SETITEMDATA, WPARAM(i), 0);
  }
}

// The common end of OK and Cancel. The state is gone afterwards, so callers must not touch it
// again.
void Close(HWND dialog, WatermarkDialog* d, INT_PTR result) {
  FreeRows(dialog);
  dialog_frame::Finish(dialog, d->tooltip);
  // Cleared so that the WM_DESTROY that follows finds no state. Otherwise it would restore the
  // snapshot, undoing OK, and free everything a second time.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

// The checks that can keep the dialog open come first, and the sheet's lists are written after all
// of them have passed.
void OnOk(HWND dialog, WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  // The limit of 60 or 30 characters by host mode is the one SetRanges gives the edit.
  if (!ValidateTextBox(dialog, d->ctx, kText, 0, 0, 0, GetSheetHostMode(d->ctx) ? 60 : 30)) return;
  if (!SizeFitsResolution(dialog, d)) return;
  if (!Commit(dialog, d)) return;
  if (Refused(Constrain(dialog, d, kList))) Select(dialog, s->wWmkListPos);
  Hint(dialog, d);
  WriteBack(dialog, d);
  // The fields hold the result of this dialog's size check and are reset so that they do not
  // linger after it closes.
  if (g_pModelTable) g_pModelTable->nWmkResolutionV = g_pModelTable->nWmkResolutionValue = 0;
  Close(dialog, d, IDOK);
}

// A field edited: stored when it is in range, and shown in the preview.
void OnEditChange(HWND dialog, const WatermarkDialog* d, int id) {
  OEMDEV* s = Settings(d);
  // True when the change came from the spin control. Its position is then already right and is not
  // set again.
  const bool spun = dialog_frame::TakeSpinFlag(dialog);
  WMInfo w = s->WmkInfo;
  INT32 v = 0;
  switch (id) {
    case kName: {
      WCHAR text[64] = {};
      GetDlgItemTextW(dialog, kName, text, 64);
      const int i = s->wWmkListPos;
      if (WatermarkListItem* row = Row(dialog, i)) {
        // A list box has no message to replace a row's text, so the row is taken out and put back
        // with the same item. The record's title waits for CheckName, which allows an empty or
        // duplicate name while typing.
        SendMessageW(Item(dialog, kList), LB_DELETESTRING, WPARAM(i), 0);
        InsertRow(dialog, i, text, row);
        Select(dialog, i);
      }
      return;
    }
    case kText: {
      WCHAR text[200] = {};
      GetDlgItemTextW(dialog, kText, text, 129);
      WriteWide(w, offsetof(WMInfo, szWmkStr), 129, text, 128);
      break;
    }
    case kSize:
      // Half-typed numbers are passed over in silence. On the way to 12 the edit shows 1, which is
      // below 7, so the stored size stays until the second digit arrives. ReadFields gives the
      // warning later.
      if (!NumberInRange(dialog, kSize, 7, 600, &v)) return;
      w.wSize = WORD(v);
      if (!spun) SendDlgItemMessageW(dialog, kSpinSize, UDM_SETPOS32, 0, v);
      break;
    case kAngle:
      if (!NumberInRange(dialog, kAngle, -180, 180, &v)) return;
      w.nAngle = INT16(v);
      if (!spun) SendDlgItemMessageW(dialog, kSpinAngle, UDM_SETPOS32, 0, v);
      break;
    case kEditX:
    case kEditY:
      if (!NumberInRange(dialog, id, -100, 100, &v)) return;
      (id == kEditX ? w.ptWmkPos.x : w.ptWmkPos.y) = v;
      if (!spun) SendDlgItemMessageW(dialog, id == kEditX ? kSpinX : kSpinY, UDM_SETPOS32, 0, v);
      SendDlgItemMessageW(dialog, id == kEditX ? kSliderX : kSliderY, TBM_SETPOS, TRUE, id == kEditX ? v : -v);
      break;
    default: return;
  }
  s->WmkInfo = w;
  RefreshPreview(dialog, d);
}

// A combo or check box: the rules may refuse the change.
void OnChoice(HWND dialog, const WatermarkDialog* d, int id) {
  OEMDEV* s = Settings(d);
  // Kept so that a refusal by the rules can undo the change completely.
  const WMInfo before = s->WmkInfo;
  WMInfo w = before;
  INT32 v = 0;
  switch (id) {
    case kFont: WriteWide(w, offsetof(WMInfo, szFontName), 32, SelectedFace(dialog), 31); break;
    case kStyle:
      if (!SelectedValue(dialog, kStyle, &v)) return;
      w.nStyle = INT16(v);
      break;
    case kFrame:
      if (!SelectedValue(dialog, kFrame, &v)) return;
      w.wFrame = WORD(v);
      break;
    case kColour: {
      if (!SelectedValue(dialog, kColour, &v)) return;
      DWORD colour = DWORD(v);
      // A nonzero top byte marks the user's-choice row, which opens the colour dialog. Other rows
      // give their colour directly.
      if (colour & 0xFF000000u) {
        // The user's own colour, chosen in the colour dialog.
        CHOOSECOLORW cc{};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = dialog;
        // The marker byte is removed, as the colour dialog expects a plain COLORREF.
        cc.rgbResult = before.crColor & 0x00FFFFFFu;
        COLORREF spare[16] = {};
        COLORREF* custom = CustomColours(d->ctx);
        // Custom colours kept in the UI state are remembered by the sheet. The spare array lasts
        // just for this call.
        cc.lpCustColors = custom ? custom : spare;
        cc.Flags = CC_RGBINIT;
        if (!ChooseColorW(&cc)) {
          // On cancel the combo box already shows the user's-choice row, so the row of the old
          // colour is selected again.
          SelectColour(dialog, before.crColor);
          return;
        }
        // The marker byte is put back before the colour goes into the row, so choosing the row
        // again opens the dialog again.
        colour = 0xFF000000u | (cc.rgbResult & 0x00FFFFFFu);
        const LRESULT sel = SendDlgItemMessageW(dialog, kColour, CB_GETCURSEL, 0, 0);
        SendDlgItemMessageW(dialog, kColour, CB_SETITEMDATA, WPARAM(sel), LPARAM(colour));
      }
      w.crColor = colour;
      break;
    }
    case kTransparent: w.bBkGrnd = Checked(dialog, id) ? 1 : 0; break;
    case kFirstPage: w.bFstPg = Checked(dialog, id) ? 1 : 0; break;
    case kRepeat: w.bMultiStamp = Checked(dialog, id) ? 1 : 0; break;
    default: return;
  }
  // Stored before the rules run, because they judge the settings record and not the controls.
  s->WmkInfo = w;
  if (Refused(Constrain(dialog, d, id))) {
    s->WmkInfo = before;
    RefreshControls(dialog, d);
  } else if (id == kTransparent || id == kFirstPage || id == kRepeat) {
    // Compared after the rules ran, so the sheet and the preset are marked as changed only when
    // the record really ends up different.
    if (std::memcmp(&before, &s->WmkInfo, sizeof before) != 0) {
      dialog_frame::SheetChanged(dialog);
      MarkPresetChanged(dialog, s);
    }
  }
  Hint(dialog, d);
  RefreshPreview(dialog, d);
  UpdateButtons(dialog, d);
}

void OnSharing(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  const bool was = SharingPublic(d->ctx);
  const bool pub = Checked(dialog, kSharing);
  // Flags and row are changed together before the rules are asked. On refusal both go back along
  // with the check box, and the buttons are then set from the final state.
  SetSharingBits(d->ctx, pub);
  WatermarkListItem* row = Row(dialog, s->wWmkListPos);
  if (row) row->bPublic = pub ? 1 : 0;
  if (Refused(Constrain(dialog, d, kSharing))) {
    SetSharingBits(d->ctx, was);
    if (row) row->bPublic = was ? 1 : 0;
    Check(dialog, kSharing, was);
  }
  UpdateButtons(dialog, d);
}

void OnSlider(HWND dialog, const WatermarkDialog* d, HWND slider) {
  OEMDEV* s = Settings(d);
  const int id = GetDlgCtrlID(slider);
  const INT32 pos = INT32(SendMessageW(slider, TBM_GETPOS, 0, 0));
  WMInfo w = s->WmkInfo;
  if (id == kDensity) {
    w.crColor = DWORD(255 - std::clamp(pos, 0, 255)) * 0x010101u;
  } else if (id == kSliderX || id == kSliderY) {
    // Undoes the sign change of the vertical slider: its position -40 means y = 40.
    const INT32 v = std::clamp(id == kSliderX ? pos : -pos, -100, 100);
    (id == kSliderX ? w.ptWmkPos.x : w.ptWmkPos.y) = v;
    dialog_frame::ShowEditNumber(dialog, id == kSliderX ? kEditX : kEditY, v);
    SendDlgItemMessageW(dialog, id == kSliderX ? kSpinX : kSpinY, UDM_SETPOS32, 0, v);
  } else {
    return;
  }
  s->WmkInfo = w;
  RefreshPreview(dialog, d);
}

void OnCentre(HWND dialog, const WatermarkDialog* d) {
  OEMDEV* s = Settings(d);
  WMInfo w = s->WmkInfo;
  // Positions run from -100 to 100, so zero on both axes is the middle.
  w.ptWmkPos.x = w.ptWmkPos.y = 0;
  s->WmkInfo = w;
  RefreshControls(dialog, d);
  RefreshPreview(dialog, d);
}

// --- Drawing ---

void DrawRow(HWND dialog, const DRAWITEMSTRUCT* item) {
  // Windows sends item -1 when an empty list gets the focus. There is no row to draw then.
  if (item->itemID == UINT(-1)) return;
  FillItemBackground(item);
  const auto* row = reinterpret_cast<const WatermarkListItem*>(item->itemData);
  RECT r = item->rcItem;
  // The public or private mark: the top half of the image pair for public
  // rows, the bottom half for private ones.
  const LONG base = LOWORD(GetDialogBaseUnits());
  // The mark is 16 pixels high and centred in the row: in a row of 20 it starts 2 below the top.
  const int x = r.left + int(base / 2), y = r.top + (r.bottom - r.top - 16) / 2;
  if (HINSTANCE images = GetImgResInst()) {
    HBITMAP mask = LoadBitmapW(images, MAKEINTRESOURCEW(483)), image = LoadBitmapW(images, MAKEINTRESOURCEW(482));
    HDC dc = CreateCompatibleDC(item->hDC);
    const int half = row && row->bPublic ? 0 : 16;
    if (dc && mask && image) {
      HGDIOBJ old = SelectObject(dc, mask);
      // The mask blanks the mark's shape with AND and the image is then added with XOR, so the
      // row's background shows around it, also when highlighted.
      BitBlt(item->hDC, x, y, 16, 16, dc, 0, half, SRCAND);
      SelectObject(dc, image);
      BitBlt(item->hDC, x, y, 16, 16, dc, 0, half, SRCINVERT);
      // The old bitmap goes back first, because a bitmap still selected into a device context
      // cannot be deleted.
      SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (mask) DeleteObject(mask);
    if (image) DeleteObject(image);
  }
  WCHAR text[80] = {};
  if (SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0) < 80)
    SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  const COLORREF colour = (item->itemState & ODS_SELECTED) ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : !IsWindowEnabled(item->hwndItem) ? GetSysColor(COLOR_GRAYTEXT)
                                                              : GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF oldColour = SetTextColor(item->hDC, colour);
  const int oldMode = SetBkMode(item->hDC, TRANSPARENT);
  r.left = x + 16 + int(base / 2);
  // DT_NOPREFIX shows an ampersand in a name as it is instead of underlining the next letter.
  DrawTextW(item->hDC, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(item->hDC, oldMode);
  SetTextColor(item->hDC, oldColour);
  if (item->itemState & ODS_FOCUS) DrawItemFocusRect(item);
  // A row drawn selected that is not the current watermark: commit the move.
  const WatermarkDialog* d = StateOf(dialog);
  const OEMDEV* s = Settings(d);
  // Posted and not called directly, as a commit changes the list's selection and must not run
  // inside its painting.
  if (s && (item->itemAction & ODA_SELECT) && (item->itemState & ODS_SELECTED) && item->itemID != s->wWmkListPos)
    PostMessageW(dialog, kWatermarkCommitMessage, 0, 0);
}

void DrawColourItem(const DRAWITEMSTRUCT* item) {
  if (item->itemID == UINT(-1)) return;
  FillItemBackground(item);
  RECT swatch = item->rcItem;
  // The swatch is twice as wide as high: a row of 16 leaves 12 after the margins and so a width of
  // 24.
  swatch.left += 2, swatch.top += 2, swatch.bottom -= 2;
  swatch.right = swatch.left + (swatch.bottom - swatch.top) * 2;
  // The top byte marks the user's-choice row and is not part of the colour.
  HBRUSH brush = CreateSolidBrush(COLORREF(item->itemData & 0x00FFFFFFu));
  HGDIOBJ oldBrush = SelectObject(item->hDC, brush);
  HGDIOBJ oldPen = SelectObject(item->hDC, GetStockObject(BLACK_PEN));
  Rectangle(item->hDC, swatch.left, swatch.top, swatch.right, swatch.bottom);
  SelectObject(item->hDC, oldPen);
  SelectObject(item->hDC, oldBrush);
  DeleteObject(brush);
  WCHAR text[64] = {};
  if (SendMessageW(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0) < 64)
    SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  RECT r = item->rcItem;
  r.left = swatch.right + 4;
  const int oldMode = SetBkMode(item->hDC, TRANSPARENT);
  DrawTextW(item->hDC, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(item->hDC, oldMode);
  if (item->itemState & ODS_FOCUS) DrawItemFocusRect(item);
}

void DrawSample(const DRAWITEMSTRUCT* item, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour & 0x00FFFFFFu);
  HGDIOBJ oldBrush = SelectObject(item->hDC, brush);
  HGDIOBJ oldPen = SelectObject(item->hDC, GetStockObject(BLACK_PEN));
  Rectangle(item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom);
  SelectObject(item->hDC, oldPen);
  SelectObject(item->hDC, oldBrush);
  DeleteObject(brush);
}

BOOL OnDrawItem(HWND dialog, const WatermarkDialog* d, const DRAWITEMSTRUCT* item) {
  const OEMDEV* s = Settings(d);
  switch (item->CtlID) {
    case 1015: DrawHintIcon(dialog, item); return TRUE;
    case kList: DrawRow(dialog, item); return TRUE;
    case kStyle:
    case kFrame: return DrawOptionItem(item);
    case kColour: DrawColourItem(item); return TRUE;
    case kPreview:
      if (s) DrawWatermarkPreview(PreviewOf(d->ctx), dialog, s);
      return TRUE;
    case kSample:
      if (s) DrawSample(item, s->WmkInfo.crColor);
      return TRUE;
    case kInfo1:
    case kInfo2: DrawIconTextItem(item, 32516, u""); return TRUE;
    default: break;
  }
  // Ids not handled above may belong to stop icons, which are drawn from their table. FALSE leaves
  // other controls to the default handling.
  if (FindStopIconRow(StopIconTable, INT32(item->CtlID))) {
    ReqDrawStopInfoIcon(dialog, INT32(item->CtlID), item, StopIconTable);
    return TRUE;
  }
  return FALSE;
}

// --- Opening ---

void FillList(HWND dialog, const void* ctx) {
  const BYTE* ui = GetSheetUiState(ctx);
  if (!ui) return;
  using namespace sheet;
  // The stored counts are clamped to the capacities, so a wrong count cannot lead the loops past
  // the end of the lists.
  const INT32 orderCount = std::clamp(LoadField<INT32>(ui, kUiWmkOrderCount), 0, kSheetWmOrderCapacity);
  const auto* order = LoadField<const WMOrderRecord*>(ui, kUiWmkOrderList);
  const auto* pub = LoadField<const BYTE*>(ui, kUiPublicWmkList);
  const auto* prv = LoadField<const BYTE*>(ui, kUiPrivateWmkList);
  const INT32 p = pub ? std::clamp(LoadField<INT32>(ui, kUiPublicWmkCount), 0, kSheetPublicWmCapacity) : 0;
  const INT32 q = prv ? std::clamp(LoadField<INT32>(ui, kUiPrivateWmkCount), 0, kSheetPrivateWmCapacity) : 0;
  // The order list decides which rows appear and where. The public and private lists are merely
  // searched for the matching record.
  for (INT32 i = 0; order && i < orderCount; ++i) {
    WMOrderRecord r{};
    std::memcpy(&r, reinterpret_cast<const BYTE*>(order) + size_t(i) * sizeof r, sizeof r);
    // Stays zeroed when no list entry matches. The row still appears, under the title from the
    // order record.
    WMInfo found{};
    const BYTE* list = r.bPublic ? pub : prv;
    const INT32 n = r.bPublic ? p : q;
    for (INT32 j = 0; list && j < n; ++j) {
      WMInfo w{};
      std::memcpy(&w, list + size_t(j) * sizeof w, sizeof w);
      if (!IsSameListEntryName(&r, &w)) continue;
      found = w;
      break;
    }
    WatermarkListItem* item = NewRow(r.bPublic != 0, found);
    if (!item) continue;
    WCHAR name[33] = {};
    std::memcpy(name, r.szTitle, sizeof r.szTitle);
    InsertRow(dialog, RowCount(dialog), name, item);
  }
}

void SetRanges(HWND dialog, const void* ctx) {
  // The same limit by host mode that OnOk applies to the text.
  const int nameChars = GetSheetHostMode(ctx) ? 60 : 30;
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, WPARAM(nameChars), 0);
  SetTextBoxLimit(dialog, ctx, kText, nameChars);
  // Four characters are enough for -100 and -180, and three for 600.
  for (int id : {kEditX, kEditY, kAngle}) SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(dialog, kSize, EM_LIMITTEXT, 3, 0);
  struct Pair {
    int spin, edit, low, high;
  } const pairs[] = {{kSpinX, kEditX, -100, 100}, {kSpinY, kEditY, -100, 100}, {kSpinAngle, kAngle, -180, 180},
                     {kSpinSize, kSize, 7, 600}};
  for (const Pair& p : pairs) {
    HWND spin = Item(dialog, p.spin);
    // The buddy is assigned here by id, which ties each spin to its edit regardless of their order
    // in the template.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(dialog, p.edit)), 0);
    if (SendMessageW(spin, UDM_GETBASE, 0, 0) != 10) SendMessageW(spin, UDM_SETBASE, 10, 0);
    SendMessageW(spin, UDM_SETRANGE32, WPARAM(p.low), LPARAM(p.high));
  }
  // Minimum and maximum go in separate messages because these take full signed numbers, whereas
  // TBM_SETRANGE packs both into one value, which suits the density's 0 to 255.
  for (int id : {kSliderX, kSliderY}) {
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMIN, FALSE, -100);
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMAX, FALSE, 100);
    SendDlgItemMessageW(dialog, id, TBM_SETPAGESIZE, 0, 10);
    SendDlgItemMessageW(dialog, id, TBM_SETLINESIZE, 0, 1);
  }
  SendDlgItemMessageW(dialog, kDensity, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
  SendDlgItemMessageW(dialog, kDensity, TBM_SETPAGESIZE, 0, 32);
  SendDlgItemMessageW(dialog, kDensity, TBM_SETTICFREQ, 32, 0);
}

bool MayChangePublic(const void* ctx) {
  HANDLE printer = GetSheetPrinterHandle(ctx);
  // Both forms of a missing handle are excluded before the printer is asked for its name.
  if (!printer || printer == INVALID_HANDLE_VALUE) return false;
  const std::u16string name = PrinterNameOf(printer);
  // Administrator access is required. Even with it the answer is no on a per-document sheet whose
  // printer key is absent.
  return !name.empty() && HasPrinterAdminAccess(name.c_str()) &&
         !(IsSheetPerDocument(ctx) && IsPrinterKeyAbsent(printer));
}

BOOL OnInit(HWND dialog, const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  auto* d = new WatermarkDialog;
  d->ctx = ctx;
  // From here on messages reach the handlers, since WatermarkDlgProc ignores them while no state
  // is stored.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  d->tooltip = dialog_frame::Begin(dialog, ctx, kTemplate, "Dlg_Watermark");
  // The information icons beside the picture explain it.
  AddToolChipTip(Item(dialog, kInfo1), d->tooltip, 180);
  AddToolChipTip(Item(dialog, kInfo2), d->tooltip, 181);
  // Taken before the first change to the settings below, so that Cancel also undoes what opening
  // the dialog adjusts.
  dialog_frame::Snapshot(ctx);
  d->mayChangePublic = MayChangePublic(ctx);
#if defined(KIT_S)
  d->mono = true;
#else
  d->mono = g_pModelTable && g_pModelTable->nWatermarkColor == 2;
#endif
  // The watermark's own colour is offered among the custom colours.
  if (COLORREF* custom = CustomColours(ctx)) {
    const COLORREF colour = s->WmkInfo.crColor & 0x00FFFFFFu;
    // The colour is added only if it is missing, and then it replaces the first custom colour.
    if (std::find(custom, custom + 16, colour) == custom + 16) custom[0] = colour;
  }
  const BYTE* ui = GetSheetUiState(ctx);
  // A sheet without any watermarks starts from the template instead of whatever the record still
  // holds.
  if (!ui || LoadField<INT32>(ui, sheet::kUiWmkOrderCount) <= 0) s->WmkInfo = g_WatermarkTemplate;
  {
    const WMInfo w = s->WmkInfo;
    SetFontOfWatermark(PreviewOf(ctx), &w);
  }
  // Black-and-white models choose a density, the others a colour.
  static constexpr int kColourControls[] = {kColourLabel, kColour};
  static constexpr int kDensityControls[] = {kDensity, kSample, kDensityLabel, kLight, kDark};
  if (d->mono) {
    for (int id : kColourControls) ShowEnableDlgItem(dialog, id, FALSE);
  } else {
    for (int id : kDensityControls) ShowEnableDlgItem(dialog, id, FALSE);
  }
  // The list and combo boxes have to be filled before RefreshControls, which selects among their
  // rows.
  FillList(dialog, ctx);
  FillFonts(dialog);
  FillOptions(dialog, kStyle, "WM_Style");
  FillOptions(dialog, kFrame, "WM_Box");
  if (!d->mono) FillOptions(dialog, kColour, "WM_Color");
  SetRanges(dialog, ctx);
  const int rows = RowCount(dialog);
  // The stored position may point past a list that has become shorter. Position 0 is accepted with
  // an empty list too, so that case does not mark the sheet as changed.
  if (s->wWmkListPos >= rows && s->wWmkListPos != 0) {
    s->wWmkListPos = 0;
    dialog_frame::SheetChanged(dialog);
    MarkPresetChanged(dialog, s);
  }
  if (const WatermarkListItem* row = Row(dialog, s->wWmkListPos)) {
    Select(dialog, s->wWmkListPos);
    const WMInfo current = s->WmkInfo;
    // Where record and row disagree the row wins, because it comes from the sheet's lists. A row
    // without a name does not replace the record.
    if (std::memcmp(&row->Info, &current, sizeof current) != 0 && !RowText(dialog, s->wWmkListPos).empty())
      s->WmkInfo = row->Info;
    SetSharingBits(ctx, row->bPublic != 0);
  }
  RefreshControls(dialog, d);
  RefreshPreview(dialog, d);
  // Reads the fields back through the same checks as a row change, so record and row agree from
  // the start.
  Commit(dialog, d);
  Constrain(dialog, d, kList);
  UpdateButtons(dialog, d);
  // FALSE keeps the dialog manager from setting the initial focus itself.
  return FALSE;
}

}  // namespace

// The device hook sees each message first and may answer it alone. The rest goes to the handlers,
// which change the settings record straight away. Cancel therefore works by restoring the
// snapshot, and OK by writing the rows back to the sheet's lists.
INT_PTR WatermarkDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnInit(dialog, reinterpret_cast<const void*>(lParam));
  WatermarkDialog* d = StateOf(dialog);
  if (!d || !Settings(d)) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Notifications caused by the dialog's own RefreshControls are not edits by the user and are
      // dropped.
      if (dialog_frame::Refreshing(dialog)) return TRUE;
      switch (id) {
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL:
          // Restored before Close, which deletes the state that holds the context.
          dialog_frame::RestoreSnapshot(d->ctx);
          Close(dialog, d, IDCANCEL);
          return TRUE;
        case kHelp:
          dialog_frame::Help(dialog, d->ctx, 5000, u"Edit Watermark Tab", kClipControls,
                             int(std::size(kClipControls)));
          return TRUE;
        case kDefault: OnDefault(dialog, d); return TRUE;
        case kNew: OnNew(dialog, d); return TRUE;
        case kDelete: OnDelete(dialog, d); return TRUE;
        case kUp: OnMove(dialog, d, -1); return TRUE;
        case kDown: OnMove(dialog, d, 1); return TRUE;
        case kCentre: OnCentre(dialog, d); return TRUE;
        case kSharing: OnSharing(dialog, d); return TRUE;
        case kTransparent:
        case kFirstPage:
        case kRepeat: OnChoice(dialog, d, id); return TRUE;
        case kList:
          // A row drawn as selected posts the same message. The comparison on arrival makes the
          // second one harmless.
          if (code == LBN_SELCHANGE) PostMessageW(dialog, kWatermarkCommitMessage, 0, 0);
          return TRUE;
        case kFont:
        case kStyle:
        case kColour:
        case kFrame:
          // CBN_SELENDOK reports an accepted choice. CBN_SELCHANGE would also come while the user
          // steps through the open list and would raise the colour dialog on the way.
          if (code == CBN_SELENDOK) OnChoice(dialog, d, id);
          return TRUE;
        case kName:
        case kText:
        case kSize:
        case kAngle:
        case kEditX:
        case kEditY:
          if (code == EN_CHANGE) OnEditChange(dialog, d, id);
          return TRUE;
        default: return FALSE;
      }
    }
    case kWatermarkCommitMessage:
      if (Selection(dialog) != Settings(d)->wWmkListPos) Commit(dialog, d);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || !dialog_frame::StepUpDown(dialog, header)) return FALSE;
      // A dialog procedure returns a notification's result through this field. Zero lets the spin
      // control go on with its step.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Without a control handle the message comes from a window scroll bar and not from a slider.
      if (lParam) OnSlider(dialog, d, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_DRAWITEM: return lParam ? OnDrawItem(dialog, d, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) : FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return FALSE;
    case WM_DESTROY:
      // Closed without OK or Cancel (the sheet went away): the settings as found.
      dialog_frame::RestoreSnapshot(d->ctx);
      // The list box still exists at this point, since a parent receives WM_DESTROY before its
      // children are destroyed, so the rows can still be reached.
      FreeRows(dialog);
      dialog_frame::Finish(dialog, d->tooltip);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return FALSE;
    default: return FALSE;
  }
}
