// The tab paper dialog (140) and the tab text details dialog (141).
#include "dialogs/tab_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/per_page_dialog.h"
#include "dialogs/per_page_lists.h"
#include "dialogs/per_page_preview.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/page_shape.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"

namespace per_page {

// Up to nine tabs the limit is 20 for either paper size. From ten tabs on it falls by one per tab
// and stops falling at fifteen: size 1 gives 19 for ten tabs and 14 for fifteen or more, the other
// sizes give 20 for ten, 18 for twelve and 15 for fifteen or more.
int GetTabGapLimit(INT32 paperSize, INT32 tabs) {
  if (tabs <= 9) return 20;
  const int t = std::min<INT32>(tabs, 15);
  return paperSize == 1 ? 29 - t : std::min(20, 30 - t);
}

}  // namespace per_page

namespace {

using namespace per_page;
using dialog_parts::EditText;

constexpr int kDefault = 1032, kHelp = 9;

// Each byte becomes one UTF-16 unit, which is right for ASCII text only; the text must not be
// null.
std::u16string Widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }
std::u16string Number(INT32 v) { return Widen(std::to_string(v).c_str()); }

// The edit's whole number: its text cut at the first character that is not
// a digit (a leading minus sign kept where allowed), written back when cut;
// false for an empty text.
bool EditNumber(HWND dialog, int edit, bool minus, INT32* value) {
  // An edit holding "12a" is rewritten to "12" and gives 12; "-5x" gives -5 where the minus is
  // allowed and an empty edit where it is not. A lone "-" stays in the edit, so that a negative
  // number can be typed, but counts as no number. When the result is false, *value is left as it
  // was.
  const std::u16string text = EditText(dialog, edit);
  size_t keep = 0;
  // The minus sign counts towards the nine characters kept, and nine digits make at most
  // 999999999, so the sum below cannot overflow an INT32.
  if (minus && keep < text.size() && text[keep] == u'-') ++keep;
  while (keep < text.size() && text[keep] >= u'0' && text[keep] <= u'9' && keep < 9) ++keep;
  if (keep != text.size()) dialog_parts::SetEditText(dialog, edit, text.substr(0, keep));
  const std::u16string cut = text.substr(0, keep);
  if (cut.empty() || cut == u"-") return false;
  INT32 v = 0;
  for (char16_t c : cut)
    if (c != u'-') v = v * 10 + (c - u'0');
  *value = cut[0] == u'-' ? -v : v;
  return true;
}

// The null check matters: InvalidateRect with a null window would repaint every window on the
// screen. Nothing is erased first, since the pictures cover their whole rectangle themselves.
void Repaint(HWND dialog, int id) {
  if (HWND c = GetDlgItem(dialog, id)) InvalidateRect(c, nullptr, FALSE);
}

// The bold 9-point GUI font of the pictures' labels.
HFONT LabelFont(HDC dc) {
  // The negative height asks for the character height without the internal leading; at 96 dots per
  // inch, 9 points become -12. The caller owns the font and has to delete it after selecting it
  // out of the device context.
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  lf.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  return CreateFontIndirectW(&lf);
}

// --- Tab paper dialog ------------------------------------------------------

constexpr INT32 kPaperTemplate = 140;
constexpr LPCSTR kPaperSection = "Dlg_TabPaperSettings";
constexpr int kListGroup = 1631, kPaperPicture = 1633, kPaperGroup = 1635, kSizeLabel = 1637, kSize = 1000,
              kCountLabel = 1638, kCount = 1002, kPositionGroup = 1639;

// The four lengths: edit, up-down control, range label, label, the field,
// its limits (the gap's upper one by size and number of tabs) and the
// message that names them.
struct Space {
  // One row describes one length completely, so the code that shows, stores and checks the four
  // lengths runs over the table and has no case for a single one. A hi of 0 can mark the computed
  // limit because no length has a fixed upper limit of zero.
  int edit, spin, range, label;
  INT32 TabPaper::*field;
  INT32 lo, hi;  // hi 0: the gap limit
  INT32 message;
  bool minus;
};
// The order counts: OnPaperChoice takes the gap as row 2, and OnPaperOk reports the first row that
// fails.
constexpr Space kSpaces[] = {{1645, 1646, 1647, 1642, &TabPaper::nSpaceAbove, 0, 50, 60, false},
                             {1650, 1651, 1652, 1648, &TabPaper::nSpaceBelow, 0, 50, 61, false},
                             {1654, 1659, 1655, 1653, &TabPaper::nGap, 0, 0, 62, false},
                             {1656, 1658, 1660, 1657, &TabPaper::nTextPosition, -10, 10, 63, true}};
// Ends with 0. OK, Cancel and Help are not in it, so the dialog can still be left when the listed
// controls are disabled.
constexpr int kPaperPermission[] = {kListGroup, kPaperGroup, kSizeLabel, kSize, kCountLabel, kCount, kPositionGroup,
                                    1642, 1645, 1646, 1647, 1648, 1650, 1651, 1652, 1653, 1654, 1659, 1655, 1657,
                                    1656, 1658, 1660, kDefault, 0};
// Pairs of control and help number, ended by a pair of zeros. The label, edit, up-down control and
// range text of one length share a number.
constexpr int kPaperHelpIds[] = {kListGroup, 3800, kPaperPicture, 3810, kPaperGroup, 3820, kSizeLabel, 3830, kSize, 3830,
                                 kCountLabel, 3840, kCount, 3840, kPositionGroup, 3850, 1642, 3860, 1645, 3860,
                                 1646, 3860, 1647, 3860, 1648, 3870, 1650, 3870, 1651, 3870, 1652, 3870, 1653, 3880,
                                 1654, 3880, 1659, 3880, 1655, 3880, 1657, 3890, 1656, 3890, 1658, 3890, 1660, 3890,
                                 1015, -1, 1069, -1, kDefault, 9510, 0, 0};

// OnPaperInit creates this and hangs it on the window; OK, Cancel or WM_DESTROY deletes it,
// whichever comes first. The choices are written straight into the list's TabSetting while the
// dialog is open, so OK has nothing left to store and Cancel has to copy the backup back. The list
// itself is not owned and is null when there is none to edit.
struct TabPaperDialog {
  const void* ctx = nullptr;
  std::u16string listLabel;  // the model's text before the list's name
  InterSheetListBlock* list = nullptr;
  int index = 0;
  BYTE backup[kTabSettingBytes] = {};
};

// Null before WM_INITDIALOG has stored the state and again once the dialog has ended; the dialog
// procedure then leaves the message alone.
TabPaperDialog* PaperStateOf(HWND dialog) {
  return reinterpret_cast<TabPaperDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Only the gap row has no fixed upper limit; its limit has to be computed from the same settings
// the caller shows or checks.
INT32 HighOf(const Space& sp, const TabPaper& t) {
  return sp.hi ? sp.hi : GetTabGapLimit(t.nPaperSize, t.nNumberOfTab);
}

// The edit takes as many characters as the longer of the two limits: three for -10 to 10, because
// of the minus sign, and two for 0 to 50. The range text then reads "mm [-10...10]" or "mm
// [0...50]".
void ShowLimits(HWND dialog, const TabPaper& t) {
  for (const Space& sp : kSpaces) {
    const INT32 hi = HighOf(sp, t);
    const size_t digits = std::max(Number(sp.lo).size(), Number(hi).size());
    SendDlgItemMessageW(dialog, sp.edit, EM_LIMITTEXT, WPARAM(digits), 0);
    SendDlgItemMessageW(dialog, sp.spin, UDM_SETRANGE32, WPARAM(sp.lo), LPARAM(hi));
    WCHAR label[48] = {};
    wsprintfW(label, u"mm [%d...%d]", sp.lo, hi);
    SetDlgItemTextW(dialog, sp.range, label);
  }
}

// The clamp applies to what is shown; nothing is stored here. Call ShowLimits first when the size
// or the number of tabs has changed, so that the up-down control already has the range that the
// new position belongs to.
void ShowSpace(HWND dialog, const Space& sp, const TabPaper& t) {
  const INT32 v = std::clamp(t.*sp.field, sp.lo, HighOf(sp, t));
  dialog_parts::SetEditText(dialog, sp.edit, Number(v));
  SendDlgItemMessageW(dialog, sp.spin, UDM_SETPOS32, 0, v);
}

void ShowSpaces(HWND dialog, const TabPaper& t) {
  for (const Space& sp : kSpaces) ShowSpace(dialog, sp, t);
}

// The name is built from the label saved at the start, not from the group's present text, so that
// repeated calls do not add the name twice. The loop also ends at the array's size, for a name
// that fills it without a closing zero. Without a list the label stands alone.
void ShowListName(HWND dialog, const TabPaperDialog* d) {
  std::u16string name;
  for (size_t k = 0; d->list && k < kInterSheetNameUnits && d->list->szName[k]; ++k) name += d->list->szName[k];
  SetDlgItemTextW(dialog, kListGroup, (d->listLabel + u"  " + name).c_str());
}

// The scope makes OnPaperCommand ignore any selection notice that arrives while the combos are set
// from the stored values.
void SelectSize(HWND dialog, const TabPaper& t) {
  dialog_frame::RefreshScope scope(dialog);
  SelectItemByValue(GetDlgItem(dialog, kSize), t.nPaperSize);
  SelectItemByValue(GetDlgItem(dialog, kCount), t.nNumberOfTab);
}

// The picture of a tab sheet with the number of tabs and the spaces named.
void DrawTabPaperPicture(const DRAWITEMSTRUCT* item, const TabPaper& t) {
  // Two pixels are left free on each side, so a picture of four pixels or less has no inside to
  // draw. All drawing goes to a bitmap in memory and reaches the screen in one copy, which avoids
  // flicker.
  const int width = item->rcItem.right - item->rcItem.left, height = item->rcItem.bottom - item->rcItem.top;
  if (width <= 4 || height <= 4) return;
  HDC dc = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT inset{2, 2, width - 2, height - 2};
  FillRect(dc, &inset, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetStretchBltMode(dc, COLORONCOLOR);
  const INT32 n = t.nNumberOfTab;
  // Two to five tabs have a picture of their own; any other number shares 464, where the labels
  // leave a row out.
  const int picture = n == 2 ? 463 : n == 3 ? 466 : n == 4 ? 467 : n == 5 ? 468 : 464;
  dialog_parts::DrawMaskedPicture(dc, inset.left, inset.top, picture, 465);
  HFONT font = LabelFont(dc);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  auto write = [&](int x, int y, const std::u16string& text) {
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &inset, text.c_str(), UINT(text.size()), nullptr);
  };
  auto label = [&](int at) { return Number(at) + u"/" + Number(n); };
  auto extent = [&](const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    return int(size.cx);
  };
  // The tab labels: all of them up to five tabs, else the first two and the
  // last two with a row left between; from ten tabs on the two-digit
  // labels end where the first one ends.
  std::vector<INT32> rows;
  // With twelve tabs the rows read 1/12, 2/12, an empty one, 11/12 and 12/12. The 0 holds the
  // place of the empty row: it is skipped when writing but still counts for the height of the rows
  // after it.
  if (n <= 5) {
    for (INT32 k = 1; k <= n; ++k) rows.push_back(k);
  } else {
    rows = {1, 2, 0, n - 1, n};
  }
  // Rows start 37 pixels from the top. Three tabs are written at 37, 67 and 97; twelve tabs, with
  // 18 between rows, at 37, 55, 91 and 109.
  const int spacing = n == 2 ? 50 : n == 3 ? 30 : n == 4 ? 22 : 18;
  int x = inset.left + 55;
  const int firstWidth = extent(label(1));
  for (size_t r = 0; r < rows.size(); ++r) {
    const INT32 tab = rows[r];
    if (!tab) continue;
    const std::u16string text = label(tab);
    // The shift is negative and moves x left by the extra digit. It is made once and x keeps it:
    // with twelve tabs it happens at 11/12 and also serves 12/12. With ten tabs, 9/10 is as short
    // as the first label, so only 10/10 is moved.
    if ((n > 10 && tab == n - 1) || (n == 10 && tab == n)) x += firstWidth - extent(text);
    write(x, inset.top + 35 + int(r) * spacing, text);
  }
  // A missing or empty text of the model falls back to the built-in word; a longer one is cut to
  // 31 characters.
  auto dispOr = [](LPCSTR key, const char16_t* builtIn) {
    const WCHAR* t = GetDispLabel(kPaperSection, key);
    return t && t[0] ? std::u16string(t).substr(0, 31) : std::u16string(builtIn);
  };
  const int gapY = n == 2 ? 70 : n == 3 ? 55 : n == 4 ? 49 : 45;
  write(120, 20, dispOr("TabPaperViewTopSpace", u"TopSpace"));
  write(120, gapY, dispOr("TabPaperViewGap", u"Gap"));
  write(120, 116, dispOr("TabPaperViewBtmSpace", u"BottomSpace"));
  write(75, 150, dispOr("TabPaperViewTextPos", u"TextPostion"));
  // The old font and, below, the old bitmap go back into the device context before the new ones
  // are deleted, because GDI does not delete a bitmap or font properly while it is selected.
  SelectObject(dc, oldFont);
  DeleteObject(font);
  const RECT local{0, 0, width, height};
  DrawSunkenFrame(dc, &local);
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

BOOL OnPaperInit(HWND dialog, const void* ctx) {
  // The state is attached before anything can return early, so that the dialog can be closed and
  // the state freed even when there is no list.
  auto* d = new TabPaperDialog;
  d->ctx = ctx;
  d->list = EditedList(ctx, &d->index);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable(kPaperSection)) ReplaceDlgDispString(dialog, table);
  // Read after the model's texts have replaced the template's, and before ShowListName writes over
  // the group's text.
  d->listLabel = EditText(dialog, kListGroup);
  // With no list the controls stay unfilled; the handlers test for this and do nothing but close
  // the dialog.
  if (!d->list) return TRUE;
  // Setting the edits sends EN_CHANGE. Within this scope OnSpaceChange ignores it, so that opening
  // the dialog does not store the clamped values over the list's own.
  dialog_frame::RefreshScope scope(dialog);
  FillOptionCombo(GetDlgItem(dialog, kSize), g_pModelTable ? g_pModelTable->pTabPaperSizeList : nullptr);
  FillOptionCombo(GetDlgItem(dialog, kCount), g_TabNumberList);
  // This is a working copy; a change to it reaches the list only through SetTabPaper.
  TabPaper t = TabPaperOf(d->list);
  // A size the model does not offer becomes the default one.
  if (!FindTabPaperSize(t.nPaperSize)) {
    const TabPaper def = DefaultTabPaper();
    t.nPaperSize = def.nPaperSize, t.cx = def.cx, t.cy = def.cy, t.ofsHorzTab = def.ofsHorzTab;
    SetTabPaper(d->list, t);
  }
  SelectSize(dialog, t);
  dialog_frame::TakeSpinFlag(dialog);
  for (const Space& sp : kSpaces) {
    SendDlgItemMessageW(dialog, sp.spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, sp.edit)), 0);
    SendDlgItemMessageW(dialog, sp.spin, UDM_SETBASE, 10, 0);
  }
  ShowLimits(dialog, t);
  ShowSpaces(dialog, t);
  if (g_pModelTable && (g_pModelTable->nPPSTabPaperSetting == 0 || g_pModelTable->nPPSTabPaperSetting == 1))
    ShowListName(dialog, d);
  dialog_frame::DisablePermissionList(dialog, ctx, kPaperPermission);
  // Taken last, after a size the model does not offer has been replaced, so Cancel returns to
  // settings with a size from the list and not to the one found on opening.
  std::memcpy(d->backup, d->list->TabSetting, kTabSettingBytes);
  return TRUE;
}

// The choice is stored first, since DoConstraints judges the settings as they now stand. The list
// is read again after it instead of using t, because the constraints may have changed what was
// stored. On a refusal or a conflict the combos are set back to what the list holds.
void OnPaperChoice(HWND dialog, TabPaperDialog* d, int combo) {
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, combo)));
  if (!o || !d->list) return;
  TabPaper t = TabPaperOf(d->list);
  if (combo == kSize) {
    // The cast holds only for the size combo, whose items come from the model's tab paper sizes;
    // the number combo holds plain options. The width, height and horizontal offset have to be
    // stored together with the size they belong to.
    const auto* size = reinterpret_cast<const TabPaperOption*>(o);
    t.nPaperSize = size->nValue;
    t.cx = size->Values[0], t.cy = size->Values[1], t.ofsHorzTab = size->Values[2];
  } else {
    t.nNumberOfTab = o->nValue;
  }
  SetTabPaper(d->list, t);
  const int r = DoConstraints(0, dialog, nullptr, WORD(combo), -1);
  if (r == kCstRefused || r == kCstConflict) SelectSize(dialog, TabPaperOf(d->list));
  DispHint(dialog, d->ctx, kPaperTemplate, TRUE);
  // The gap's limit follows the size and the number of tabs.
  ShowLimits(dialog, TabPaperOf(d->list));
  // The gap shown within its limit; the edit's change stores it.
  const TabPaper now = TabPaperOf(d->list);
  // Row 2 is the gap. The text is set outside a refresh scope on purpose: its EN_CHANGE has to
  // reach OnSpaceChange, which stores the value. On size 1, going from nine tabs to fifteen lowers
  // the limit from 20 to 14, so a gap of 18 becomes 14 here.
  SetDlgItemTextW(dialog, kSpaces[2].edit,
                  Number(std::clamp(now.nGap, 0, GetTabGapLimit(now.nPaperSize, now.nNumberOfTab))).c_str());
  Repaint(dialog, kPaperPicture);
}

void OnSpaceChange(HWND dialog, TabPaperDialog* d, const Space& sp) {
  if (dialog_frame::Refreshing(dialog) || !d->list) return;
  INT32 v = 0;
  const bool any = EditNumber(dialog, sp.edit, sp.minus, &v);
  // Taken before the return for an empty text, so that a flag set by a step is not left for the
  // next change. Typed text moves the up-down control along; a step has already done so.
  const bool spin = dialog_frame::TakeSpinFlag(dialog);
  if (!any) return;
  if (!spin) SendDlgItemMessageW(dialog, sp.spin, UDM_SETPOS32, 0, v);
  TabPaper t = TabPaperOf(d->list);
  // A value outside the limits stays in the edit but is not stored, so the list keeps the last
  // good one while the user types. OnPaperOk reports it if it is still there at the end.
  if (v < sp.lo || v > HighOf(sp, t)) return;
  t.*sp.field = v;
  SetTabPaper(d->list, t);
  Repaint(dialog, kPaperPicture);
}

// This only checks the edits; good values were stored as they were typed. The first edit that is
// empty or out of range is named in a message with its limits and gets the focus, and the dialog
// stays open.
void OnPaperOk(HWND dialog, TabPaperDialog* d) {
  if (d->list) {
    const TabPaper t = TabPaperOf(d->list);
    for (const Space& sp : kSpaces) {
      INT32 v = 0;
      const INT32 hi = HighOf(sp, t);
      if (EditNumber(dialog, sp.edit, sp.minus, &v) && v >= sp.lo && v <= hi) continue;
      ShowModelMessageBox(dialog, 1, 2, sp.message, MB_ICONWARNING, sp.lo, hi);
      FocusDlgItem(dialog, sp.edit);
      return;
    }
  }
  dialog_frame::Finish(dialog, nullptr);
  // Cleared before the state is deleted, so that WM_DESTROY, which follows EndDialog, finds no
  // state and does not delete it a second time.
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, IDOK);
}

void OnPaperCancel(HWND dialog, TabPaperDialog* d) {
  // Puts back the whole setting block, including what the constraints changed in it; it must come
  // before the state, which holds the backup, is deleted.
  if (d->list) std::memcpy(d->list->TabSetting, d->backup, kTabSettingBytes);
  dialog_frame::Finish(dialog, nullptr);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, IDCANCEL);
}

void OnPaperDefault(HWND dialog, TabPaperDialog* d) {
  SetFocus(GetDlgItem(dialog, kDefault));
  if (!d->list) return;
  const TabPaper def = DefaultTabPaper();
  // A default size that the model does not offer leaves the list's settings as they are.
  if (FindTabPaperSize(def.nPaperSize)) SetTabPaper(d->list, def);
  DoConstraints(0, dialog, nullptr, 0, -1);
  ShowListName(dialog, d);
  // Read again after DoConstraints, so that the controls show what is stored and not the plain
  // default.
  const TabPaper t = TabPaperOf(d->list);
  SelectSize(dialog, t);
  ShowLimits(dialog, t);
  ShowSpaces(dialog, t);
  Repaint(dialog, kPaperPicture);
}

BOOL OnPaperCommand(HWND dialog, TabPaperDialog* d, int id, int code) {
  switch (id) {
    case IDOK: OnPaperOk(dialog, d); return TRUE;
    case IDCANCEL: OnPaperCancel(dialog, d); return TRUE;
    case kDefault: OnPaperDefault(dialog, d); return TRUE;
    case kHelp: {
      static const int kClip[][2] = {{kListGroup, kClipText}, {kPaperGroup, kClipText},
                                     {kSizeLabel, kClipText},     {kSize, kClipComboItem},
                                     {kCountLabel, kClipText},    {kCount, kClipComboItem},
                                     {kPositionGroup, kClipText}, {1642, kClipText}, {1647, kClipText},
                                     {1648, kClipText}, {1652, kClipText}, {1653, kClipText}, {1655, kClipText},
                                     {1657, kClipText}, {1660, kClipText}, {IDOK, kClipText}, {IDCANCEL, kClipText},
                                     {kDefault, kClipText}, {kHelp, kClipText}};
      dialog_frame::Help(dialog, d->ctx, 3795, u"Tab Paper Settings Dialog", kClip, int(std::size(kClip)));
      return TRUE;
    }
    case kSize:
    case kCount:
      // CBN_SELENDOK comes only when the user accepts an item, so moving through the open list
      // does not run the constraints.
      if (code == CBN_SELENDOK && !dialog_frame::Refreshing(dialog)) OnPaperChoice(dialog, d, id);
      return TRUE;
    default:
      for (const Space& sp : kSpaces)
        if (id == sp.edit && code == EN_CHANGE) {
          OnSpaceChange(dialog, d, sp);
          return TRUE;
        }
      return FALSE;
  }
}

// --- Tab text details dialog ----------------------------------------------

constexpr INT32 kTextTemplate = 141;
constexpr LPCSTR kTextSection = "Dlg_TabTextDetails";
constexpr int kTextPicture = 1661, kTextGroup = 1662, kOrientLabel = 1663, kOrient = 1664, kAlongLabel = 1666,
              kAlong = 1665, kAcrossLabel = 1641, kAcross = 1004, kFontGroup = 1667, kFaceLabel = 1668, kFace = 1669,
              kStyleLabel = 1670, kStyle = 1671, kSizeTextLabel = 1644, kFontSize = 1672, kFontSizeSpin = 1673;
// Both limits have at most two digits, which is why the size edit takes two characters.
constexpr INT32 kSmallest = 8, kLargest = 32;
constexpr int kTextPermission[] = {kTextGroup, kOrientLabel, kOrient, kAlongLabel, kAlong, kAcrossLabel, kAcross,
                                   kFontGroup, kFaceLabel, kFace, kStyleLabel, kStyle, kSizeTextLabel, kFontSize,
                                   kFontSizeSpin, kDefault, 0};
constexpr int kTextHelpIds[] = {kTextGroup, 3610, kOrientLabel, 3620, kOrient, 3620, kAlongLabel, 3630, kAlong, 3630,
                                kAcrossLabel, 3640, kAcross, 3640, kFontGroup, 3650, kFaceLabel, 3660, kFace, 3660,
                                kStyleLabel, 3670, kStyle, 3670, kSizeTextLabel, 3680, kFontSize, 3680,
                                kFontSizeSpin, 3680, 1069, -1, kDefault, 9510, 0, 0};

// The option combos and the entry field each sets.
struct TextChoice {
  // The position is a byte offset into the entry, where the option's value is stored as an INT32.
  // The list ends at the option with an empty key.
  int combo;
  size_t at;
  const FeatureOption* list;
};
// A row here gets its combo filled, selected, stored and drawn. The permission and help lists, the
// ids given to MeasureCombo and the fields reset by OnTextDefault are separate and have to be kept
// in step.
const TextChoice kChoices[] = {{kOrient, kOrientAt, g_TabTextOrientationList},
                               {kAlong, kPositionVAt, g_TabTextPositionVList},
                               {kAcross, kPositionHAt, g_TabTextPositionHList},
                               {kStyle, kStyleAt, g_TabTextFontStyleList}};

// The entry is edited in place and not owned. Freeing works as in the tab paper dialog, but the
// backup covers only the caption block of this one entry.
struct TabTextDialog {
  const void* ctx = nullptr;
  InterSheetListBlock* list = nullptr;
  BYTE* entry = nullptr;
  BYTE backup[kCaptionBlockBytes] = {};
  std::set<std::u16string> faces;  // the computer's TrueType faces
};

TabTextDialog* TextStateOf(HWND dialog) {
  return reinterpret_cast<TabTextDialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

std::u16string Face(const BYTE* entry) { return EntryText(entry, kFontNameAt, kFontNameUnits); }

// Selects what the entry holds; the caption position falls back to the next
// tab when the list has fewer tabs.
void ShowTextChoices(HWND dialog, TabTextDialog* d) {
  dialog_frame::RefreshScope scope(dialog);
  // This is written to the entry, not just shown: position 7 in a list of five tabs becomes 0.
  if (LoadField<INT32>(d->entry, kTabPosAt) > TabPaperOf(d->list).nNumberOfTab) StoreField<INT32>(d->entry, kTabPosAt, 0);
  // A value without an item, such as the vertical direction on a model that does not offer it,
  // leaves the combo empty, and the entry keeps the value.
  for (const TextChoice& c : kChoices)
    if (SelectItemByValue(GetDlgItem(dialog, c.combo), LoadField<INT32>(d->entry, c.at)) < 0)
      SendDlgItemMessageW(dialog, c.combo, CB_SETCURSEL, WPARAM(-1), 0);
  const std::u16string face = Face(d->entry);
  // Searches the whole list, ignoring case. For a face that is not installed the result is -1,
  // which empties the selection; the entry keeps the name.
  const LRESULT at = SendDlgItemMessageW(dialog, kFace, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(face.c_str()));
  SendDlgItemMessageW(dialog, kFace, CB_SETCURSEL, WPARAM(at), 0);
  const INT32 size = std::clamp<INT32>(LoadField<INT32>(d->entry, kFontSizeAt), kSmallest, kLargest);
  dialog_parts::SetEditText(dialog, kFontSize, Number(size));
  SendDlgItemMessageW(dialog, kFontSizeSpin, UDM_SETPOS32, 0, size);
}

// The direction "Tabvertical" is offered on models in East Asian languages.
bool OffersVertical() {
  // Without a model table the language counts as 0, and the vertical direction is not offered.
  const INT32 language = g_pModelTable ? g_pModelTable->nModelLanguage : 0;
  return language == 17 || language == 18 || language == 1028 || language == 2052;
}

BOOL OnTextInit(HWND dialog, const void* ctx) {
  auto* d = new TabTextDialog;
  d->ctx = ctx;
  int index = 0;
  d->list = EditedList(ctx, &index);
  d->entry = CurrentEntry(ctx);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable(kTextSection)) ReplaceDlgDispString(dialog, table);
  // The state is already attached, so the dialog can still be closed; without an entry
  // OnTextCommand answers OK and Cancel only.
  if (!d->entry || !d->list) return TRUE;
  dialog_frame::RefreshScope scope(dialog);
  d->faces = dialog_parts::TrueTypeFaces(dialog);
  dialog_frame::TakeSpinFlag(dialog);
  for (const TextChoice& c : kChoices) {
    HWND combo = GetDlgItem(dialog, c.combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const FeatureOption* o = c.list; o->szKey[0]; ++o) {
      // Left out here, value 2 can neither be chosen nor be selected by ShowTextChoices.
      if (c.combo == kOrient && o->nValue == 2 && !OffersVertical()) continue;
      // The index returned is used for the item data because a sorted combo may insert the text
      // anywhere. The option's address stored there is what OnTextChoice later reads the value
      // from.
      const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o->szName));
      SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(o));
    }
  }
  // The set gives each face once. These items carry no option: the face is found and stored by its
  // text.
  for (const std::u16string& face : d->faces)
    SendDlgItemMessageW(dialog, kFace, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
  SendDlgItemMessageW(dialog, kFontSizeSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kFontSize)), 0);
  SendDlgItemMessageW(dialog, kFontSizeSpin, UDM_SETBASE, 10, 0);
  SendDlgItemMessageW(dialog, kFontSize, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, kFontSizeSpin, UDM_SETRANGE32, kSmallest, kLargest);
  // Comes after the combos are filled and the range is set, as it selects among those items and
  // moves the up-down control within that range.
  ShowTextChoices(dialog, d);
  dialog_frame::DisablePermissionList(dialog, ctx, kTextPermission);
  std::memcpy(d->backup, d->entry + kCaptionAt, kCaptionBlockBytes);
  return TRUE;
}

// The old value is kept here and put back when the choice is refused or conflicts, and only this
// combo is set back. The new value has to be in the entry before DoConstraints runs, since the
// choice is not passed to it.
void OnTextChoice(HWND dialog, TabTextDialog* d, const TextChoice& c) {
  const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(dialog, c.combo)));
  if (!o) return;
  const INT32 old = LoadField<INT32>(d->entry, c.at);
  StoreField<INT32>(d->entry, c.at, o->nValue);
  const int r = DoConstraints(0, dialog, nullptr, WORD(c.combo), -1);
  if (r == kCstRefused || r == kCstConflict) {
    StoreField<INT32>(d->entry, c.at, old);
    dialog_frame::RefreshScope scope(dialog);
    SelectItemByValue(GetDlgItem(dialog, c.combo), old);
  }
  DispHint(dialog, d->ctx, kTextTemplate, TRUE);
  Repaint(dialog, kTextPicture);
}

void OnFaceChoice(HWND dialog, TabTextDialog* d) {
  HWND combo = GetDlgItem(dialog, kFace);
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // The text must leave room for the closing zero in the 256 units of the buffer; a longer name is
  // ignored.
  if (sel < 0 || SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(sel), 0) >= 256) return;
  WCHAR face[256] = {};
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(face));
  // The whole field is saved as bytes, two for each UTF-16 unit, so that a refusal restores it
  // exactly, including what follows the closing zero.
  BYTE old[kFontNameUnits * 2];
  std::memcpy(old, d->entry + kFontNameAt, sizeof old);
  SetEntryText(d->entry, kFontNameAt, kFontNameUnits, face);
  const int r = DoConstraints(0, dialog, nullptr, kFace, -1);
  if (r == kCstRefused || r == kCstConflict) {
    std::memcpy(d->entry + kFontNameAt, old, sizeof old);
    ShowTextChoices(dialog, d);
  }
  DispHint(dialog, d->ctx, kTextTemplate, TRUE);
  Repaint(dialog, kTextPicture);
}

void OnFontSizeChange(HWND dialog, TabTextDialog* d) {
  if (dialog_frame::Refreshing(dialog)) return;
  INT32 v = 0;
  const bool any = EditNumber(dialog, kFontSize, false, &v);
  const bool spin = dialog_frame::TakeSpinFlag(dialog);
  if (!any) return;
  if (!spin) SendDlgItemMessageW(dialog, kFontSizeSpin, UDM_SETPOS32, 0, v);
  // Typing 12 passes through 1, which is below the smallest size and is not stored; the entry
  // keeps its old size until the second digit arrives. An unfinished number left in the edit is
  // caught on OK.
  if (v >= kSmallest && v <= kLargest) StoreField<INT32>(d->entry, kFontSizeAt, v);
  Repaint(dialog, kTextPicture);
}

// The result is passed by value and the state is gone afterwards, so callers must finish all work
// on the state or the entry's backup before this.
void EndText(HWND dialog, TabTextDialog* d, INT_PTR result) {
  dialog_frame::Finish(dialog, nullptr);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
  delete d;
  EndDialog(dialog, result);
}

void OnTextDefault(HWND dialog, TabTextDialog* d) {
  SetFocus(GetDlgItem(dialog, kDefault));
  BYTE t[kInterSheetRowBytes];
  TemplateEntry(t);
  // Only these fields and the face come from the template; the rest of the entry is left alone,
  // including the tab position at kTabPosAt.
  for (size_t at : {kOrientAt, kPositionVAt, kPositionHAt, kStyleAt, kFontSizeAt, kRealTabPosAt})
    StoreField<INT32>(d->entry, at, LoadField<INT32>(t, at));
  std::memcpy(d->entry + kFontNameAt, t + kFontNameAt, kFontNameUnits * 2);
  // Runs before the controls are set, so that they show the values as the constraints leave them.
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, d->ctx, kTextTemplate, TRUE);
  ShowTextChoices(dialog, d);
  Repaint(dialog, kTextPicture);
}

BOOL OnTextCommand(HWND dialog, TabTextDialog* d, int id, int code) {
  if (!d->entry) {
    if (id == IDOK || id == IDCANCEL) EndText(dialog, d, id);
    return TRUE;
  }
  switch (id) {
    case IDOK: {
      INT32 v = 0;
      // Tests the text in the edit, not the stored size, because a size out of range was never
      // stored and the entry would still look right.
      if (!EditNumber(dialog, kFontSize, false, &v) || v < kSmallest || v > kLargest) {
        ShowModelMessageBox(dialog, 1, 2, 64, MB_ICONWARNING, kSmallest, kLargest);
        FocusDlgItem(dialog, kFontSize);
        return TRUE;
      }
      EndText(dialog, d, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      // Must come before EndText, which deletes the state that holds the backup.
      std::memcpy(d->entry + kCaptionAt, d->backup, kCaptionBlockBytes);
      EndText(dialog, d, IDCANCEL);
      return TRUE;
    case kDefault: OnTextDefault(dialog, d); return TRUE;
    case kHelp: {
      static const int kClip[][2] = {{kTextGroup, kClipText}, {kOrientLabel, kClipText}, {kOrient, kClipComboItem},
                                     {kAlongLabel, kClipText},    {kAlong, kClipComboItem},  {kAcrossLabel, kClipText},
                                     {kAcross, kClipComboItem},   {kFontGroup, kClipText}, {kFaceLabel, kClipText},
                                     {kFace, kClipComboItem},     {kStyleLabel, kClipText},  {kStyle, kClipComboItem},
                                     {kSizeTextLabel, kClipText}, {IDOK, kClipText},         {IDCANCEL, kClipText},
                                     {kDefault, kClipText},       {kHelp, kClipText}};
      dialog_frame::Help(dialog, d->ctx, 3600, u"Tab Text Details Dialog", kClip, int(std::size(kClip)));
      return TRUE;
    }
    case kFace:
      if (code == CBN_SELENDOK && !dialog_frame::Refreshing(dialog)) OnFaceChoice(dialog, d);
      return TRUE;
    case kFontSize:
      if (code == EN_CHANGE) OnFontSizeChange(dialog, d);
      return TRUE;
    default:
      for (const TextChoice& c : kChoices)
        if (id == c.combo) {
          if (code == CBN_SELENDOK && !dialog_frame::Refreshing(dialog)) OnTextChoice(dialog, d, c);
          return TRUE;
        }
      return FALSE;
  }
}

// The tab text picture: the tab paper's name and number of tabs, the small
// sheet of the entry's print type and the tab with its caption.
void DrawTabTextPicture(const DRAWITEMSTRUCT* item, const TabTextDialog* d) {
  const int width = item->rcItem.right - item->rcItem.left, height = item->rcItem.bottom - item->rcItem.top;
  if (width <= 0 || height <= 0) return;
  HDC dc = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT local{0, 0, width, height};
  FillRect(dc, &local, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawSunkenFrame(dc, &local);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Takes the face of the GUI font but the size, weight and character set of the font the new
  // device context starts with, upright and level.
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWidth = metrics.tmAveCharWidth;
  lf.lfWeight = metrics.tmWeight;
  lf.lfHeight = metrics.tmHeight;
  lf.lfUnderline = metrics.tmUnderlined;
  lf.lfStrikeOut = metrics.tmStruckOut;
  lf.lfCharSet = metrics.tmCharSet;
  lf.lfPitchAndFamily = metrics.tmPitchAndFamily;
  lf.lfItalic = 0;
  lf.lfEscapement = lf.lfOrientation = 0;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // A tenth of the height is the step between lines. In a picture 200 high the paper's name is
  // written at 8, the number of tabs at 28, and the small sheet starts at 48.
  const int c = height / 10;
  const TabPaper tab = TabPaperOf(d->list);
  // Null when the model does not offer the stored size: the name is then left out and the preview
  // gets 0 for both paper lengths.
  const TabPaperOption* size = FindTabPaperSize(tab.nPaperSize);
  if (size) {
    std::u16string name;
    for (size_t i = 0; i < std::size(size->szName) && size->szName[i]; ++i) name += size->szName[i];
    TextOutW(dc, 5, 8, name.c_str(), int(name.size()));
  }
  const std::u16string count = std::u16string(g_DispTexts.szTabPositionNum) + Number(tab.nNumberOfTab);
  TextOutW(dc, 5, c + 8, count.c_str(), int(count.size()));
  // The small sheet: printed for the print types that print the page.
  const INT32 printType = LoadField<INT32>(d->entry, kPerPagePrintTypeAt);
  // Print types 0 and 4 show picture 6077, all others 462. Without the image library the small
  // sheet is left out and the rest is still drawn.
  if (HBITMAP sheet = g_hImgResInst ? LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(printType != 0 && printType != 4 ? 462 : 6077))
                                    : nullptr) {
    BITMAP bm{};
    GetObjectW(sheet, sizeof bm, &bm);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // No more rows are read than the bitmap has, nor more than a line of text is high; the copy is
    // then drawn 1.2 times the text height.
    const int rows = std::min<int>(bm.bmHeight, tm.tmHeight);
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, sheet);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 23, 2 * c + 8, int(bm.bmWidth * 1.2), int(tm.tmHeight * 1.2), src, 0, 0, bm.bmWidth, rows, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(sheet);
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  // The tab takes the right half up to nine tenths of the width: in a picture of 300 by 200 it
  // runs from 150 to 270 across and from 48 to 184 down.
  RECT r{width / 2, 2 * c + 8, width * 9 / 10, height - 2 * (height * 4 / 100)};
  // Whatever the preview selects or sets in the device context is undone before the bitmap is
  // copied and taken out.
  const int saved = SaveDC(dc);
  DrawTabSheetPreview(dc, d->entry, tab, &r, size ? size->Values[0] : 0, size ? size->Values[1] : 0);
  RestoreDC(dc, saved);
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

BOOL MeasureCombo(LPARAM lParam, std::initializer_list<int> ids) {
  auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  // Other controls are left to the default handling by returning FALSE.
  if (!m || std::find(ids.begin(), ids.end(), int(m->CtlID)) == ids.end()) return FALSE;
  m->itemHeight = 16;
  return TRUE;
}

// What both dialogs answer alike: the up-down steps, the hint icon, the
// help of a control and their end; DRAW draws the picture (its id) and
// the owner-drawn option combos (any other control). True when handled,
// with the answer in *result.
template <typename State, typename Draw>
bool CommonMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const int* helpIds, State* d, Draw draw,
                   INT_PTR* result) {
  *result = FALSE;
  switch (message) {
    case WM_NOTIFY:
      if (!dialog_frame::StepUpDown(dialog, reinterpret_cast<const NMHDR*>(lParam))) return true;
      // A dialog procedure hands back a notification's result through DWLP_MSGRESULT and TRUE; for
      // an up-down control's step, zero lets the step go ahead.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      *result = TRUE;
      return true;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return true;
      if (item->CtlID == 1015) {
        DrawHintIcon(dialog, item);
        *result = TRUE;
        return true;
      }
      *result = draw(item);
      return true;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, helpIds); return true;
    // Reached with a state only when the window goes away without OK or Cancel, as those clear the
    // pointer before they delete. The state must not be used after this returns.
    case WM_DESTROY:
      dialog_frame::Finish(dialog, nullptr);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete d;
      return true;
    default: return false;
  }
}

}  // namespace

INT_PTR TabPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's own handler comes first, for every message; when it takes one, nothing below
  // runs, not even the set-up of the state.
  if (dialog_frame::OfferToDevice(kPaperTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnPaperInit(dialog, reinterpret_cast<const void*>(lParam));
  // Must stay ahead of the test for the state: Windows asks for the height of owner-drawn combos
  // while it creates them, before WM_INITDIALOG.
  if (message == WM_MEASUREITEM) return MeasureCombo(lParam, {kSize, kCount});
  TabPaperDialog* d = PaperStateOf(dialog);
  if (!d) return FALSE;
  if (message == WM_COMMAND) return OnPaperCommand(dialog, d, LOWORD(wParam), HIWORD(wParam));
  INT_PTR result = FALSE;
  CommonMessage(dialog, message, wParam, lParam, kPaperHelpIds, d, [&](const DRAWITEMSTRUCT* item) -> BOOL {
    if (item->CtlID == UINT(kPaperPicture)) {
      // Without a list there are no settings to draw, but the message still counts as handled.
      if (d->list) DrawTabPaperPicture(item, TabPaperOf(d->list));
      return TRUE;
    }
    return item->CtlID == UINT(kSize) || item->CtlID == UINT(kCount) ? DrawOptionItem(item) : FALSE;
  }, &result);
  return result;
}

INT_PTR TabTextDetailDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kTextTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnTextInit(dialog, reinterpret_cast<const void*>(lParam));
  // Ahead of the state test for the same reason as in TabPaperDlgProc. The face combo is not
  // named, as its items hold plain text and no option.
  if (message == WM_MEASUREITEM) return MeasureCombo(lParam, {kOrient, kAlong, kAcross, kStyle});
  TabTextDialog* d = TextStateOf(dialog);
  if (!d) return FALSE;
  if (message == WM_COMMAND) return OnTextCommand(dialog, d, LOWORD(wParam), HIWORD(wParam));
  INT_PTR result = FALSE;
  CommonMessage(dialog, message, wParam, lParam, kTextHelpIds, d, [&](const DRAWITEMSTRUCT* item) -> BOOL {
    if (item->CtlID == UINT(kTextPicture)) {
      // The picture needs both: the caption comes from the entry, and the paper and number of tabs
      // come from the list.
      if (d->entry && d->list) DrawTabTextPicture(item, d);
      return TRUE;
    }
    for (const TextChoice& c : kChoices)
      if (item->CtlID == UINT(c.combo)) return DrawOptionItem(item);
    return FALSE;
  }, &result);
  return result;
}
