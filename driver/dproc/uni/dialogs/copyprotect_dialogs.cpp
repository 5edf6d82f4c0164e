// The copy-protect editors the Stamp page opens: the tabbed editor (2124)
// over the print-item and composition pages, the driver's editor (3270:
// both pages' controls on one window, a custom text and its font) and the
// short form (198: the stamp string and the back pattern).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/copyprotect_dialogs.h"
#include "dialogs/copyprotect_shared.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/stamp_lists.h"
#include "model/library_state.h"
#include "model/text_box_limits.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"

using namespace copyprotect;
using namespace dialog_parts;

namespace {

void SetTexts(HWND dialog) {
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  // Applied after the common texts, so the editor's own text stands where both name a control.
  if (const DlgDispString* t = EditorTexts()) ReplaceDlgDispString(dialog, t);
}

// Returns the table's own string, not a copy, and null when no row has the key. The table ends at
// the first empty key.
const WCHAR* TextOfKey(const char* key) {
  for (const DlgDispString* t = EditorTexts(); t && t->szKey[0]; ++t)
    if (ModelNameEquals(t->szKey, key)) return t->szText;
  return nullptr;
}

// --- Tabbed editor ---

constexpr INT32 kEditTemplate = 2124;
constexpr int kTabs = 2125;
constexpr int kEditHelp[] = {kDefault, 9510, 0, 0};

// One tab. The window belongs to the editor, which creates it in OnEditInit and destroys it in
// DestroyPages.
struct ChildPage {
  INT32 templateId;
  DLGPROC proc;
  const char* tabKey;
  HWND window;
};

struct EditDialog {
  const void* ctx = nullptr;
  std::vector<ChildPage> pages;
  int current = 0;
};
std::map<HWND, EditDialog>& EditDialogs() {
  static std::map<HWND, EditDialog> dialogs;
  return dialogs;
}

HWND CurrentPage(const EditDialog& d) {
  // The tab control reports -1 when nothing is selected, which gives null here; PageLets and
  // ShowPage both accept null.
  return d.current >= 0 && size_t(d.current) < d.pages.size() ? d.pages[size_t(d.current)].window : nullptr;
}

// Asks the page to store its values; false when it must stay in front.
bool PageLets(HWND page) {
  if (!page) return true;
  // Cleared first, since a page that does not answer would otherwise leave an earlier result
  // standing. A nonzero result after the message means the page wants to stay.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  SendMessageW(page, WM_PAGE_QUERYLEAVE, 0, 0);
  return GetWindowLongPtrW(page, DWLP_MSGRESULT) == 0;
}

void ShowPage(HWND page, bool show) {
  if (!page) return;
  ShowWindow(page, show ? SW_SHOW : SW_HIDE);
  // Hiding alone is not enough: a hidden but enabled page could still take keyboard input.
  EnableWindow(page, show);
}

bool OnEditInit(HWND dialog, const void* ctx) {
  EditDialog& d = EditDialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // The order here is the order of the tabs, and current indexes both. Dialog type 2 has its own
  // template for the second page but the same procedure.
  d.pages = {{2126, CopyProtectTextPageProc, "CPE_PrintItem", nullptr},
             {DialogType() == 2 ? 192 : 2145, CopyProtectPatternPageProc, "CPE_CompositeMethod", nullptr}};
  SetTexts(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  HWND tab = GetDlgItem(dialog, kTabs);
  RECT area{};
  GetWindowRect(tab, &area);
  // Screen to dialog coordinates, with the RECT passed as two points. TCM_ADJUSTRECT then shrinks
  // the tab control's window rectangle to its display area.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (size_t i = 0; i < d.pages.size(); ++i) {
    ChildPage& row = d.pages[i];
    row.window = CreateChildPage(dialog, row.templateId, row.proc, ctx);
    // Pages created so far stay in d.pages, and the caller destroys them.
    if (!row.window) return false;
    WCHAR text[48] = {};
    if (const WCHAR* t = TextOfKey(row.tabKey)) lstrcpynW(text, t, 48);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.lParam = reinterpret_cast<LPARAM>(row.window);
    const LRESULT index = SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    RECT r{};
    // Supplies the height of a tab. If the insertion failed, r stays zero and the page is placed
    // at the top of the area.
    if (index >= 0) SendMessageW(tab, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
    RECT own{};
    GetWindowRect(row.window, &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    // Centred across the display area and set one tab height below its top. With an area 400 wide
    // and a page 360 wide, the page starts 20 pixels in.
    SetWindowPos(row.window, HWND_TOP, area.left + (area.right - area.left - w) / 2, area.top + (r.bottom - r.top), w, h,
                 SWP_NOREDRAW);
    // The first page is entered before it is shown; the other one is entered when its tab is
    // chosen.
    if (i == 0) SendMessageW(row.window, WM_PAGE_ENTER, 0, 0);
    ShowPage(row.window, i == 0);
  }
  d.current = 0;
  // Selecting by message sends no TCN_SELCHANGE, which is why current is set by hand above.
  SendMessageW(tab, TCM_SETCURSEL, 0, 0);
  // Posted, so the focus moves to the tabs after initialisation has finished.
  PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tab), TRUE);
  // The pages' start-up defaults belong to what Cancel puts back.
  dialog_frame::Snapshot(ctx);
  if (!IsSheetChangeAllowed(ctx)) EnableWindow(GetDlgItem(dialog, kDefault), FALSE);
  return true;
}

BOOL OnEditNotify(HWND dialog, EditDialog& d, const NMHDR* h) {
  if (!h || h->idFrom != UINT_PTR(kTabs)) return FALSE;
  // A tab change takes two messages. This one asks the old page to store its values and hides it;
  // TCN_SELCHANGE then enters and shows the new page.
  if (h->code == TCN_SELCHANGING) {
    HWND page = CurrentPage(d);
    const bool stay = !PageLets(page);
    if (!stay) ShowPage(page, false);
    // 1 keeps the tab control on the old tab. The TRUE returned below is what makes the dialog
    // manager pass this result on.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, stay ? 1 : 0);
    return TRUE;
  }
  if (h->code == TCN_SELCHANGE) {
    d.current = int(SendMessageW(GetDlgItem(dialog, kTabs), TCM_GETCURSEL, 0, 0));
    if (HWND page = CurrentPage(d)) {
      SendMessageW(page, WM_PAGE_ENTER, 0, 0);
      ShowPage(page, true);
    }
    return TRUE;
  }
  return FALSE;
}

void DestroyPages(EditDialog& d) {
  for (ChildPage& row : d.pages) {
    if (row.window) DestroyWindow(row.window);
    // Cleared so that a second call does nothing: after a failed start this runs once before
    // EndDialog and again in WM_DESTROY.
    row.window = nullptr;
  }
}

}  // namespace

INT_PTR CopyProtectEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kEditTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    if (!OnEditInit(dialog, reinterpret_cast<const void*>(lParam))) {
      // A page that cannot be made ends the editor as not done.
      if (auto it = EditDialogs().find(dialog); it != EditDialogs().end()) DestroyPages(it->second);
      // -1 differs from both IDOK and IDCANCEL, so the opener can tell this end apart.
      EndDialog(dialog, -1);
    }
    return FALSE;
  }
  auto it = EditDialogs().find(dialog);
  if (it == EditDialogs().end()) return FALSE;
  EditDialog& d = it->second;
  switch (message) {
    case WM_NOTIFY: return OnEditNotify(dialog, d, reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      switch (id) {
        case IDOK:
          // Only the front page is asked, because the other one was asked when its tab was left or
          // has not been entered yet.
          if (PageLets(CurrentPage(d))) EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          // Also undoes what a page stored when its tab was left.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4700); return TRUE;
        // These commands are passed to the front page. wParam goes on unchanged, but lParam
        // becomes the page's own control with that id, or null if it has none.
        case kDefault:
        case 2133:
        case 2138:
        case 2158:
        case 2164:
          if (HWND page = CurrentPage(d))
            SendMessageW(page, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP: dialog_frame::HelpMessage(message, wParam, lParam, kEditHelp); return TRUE;
    case WM_CONTEXTMENU:
      // The help menu is offered on controls 1, 2 and 9. Elsewhere the message is still answered
      // with TRUE, so nothing further happens.
      if (IsPointInControls(dialog, reinterpret_cast<HWND>(wParam), lParam, std::vector<int>{1, 2, 9, 0}.data()))
        dialog_frame::HelpMessage(message, wParam, lParam, kEditHelp);
      return TRUE;
    case WM_DESTROY:
      // Comes before the erase, as d lives in the map entry.
      DestroyPages(d);
      EditDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}

// --- Driver's editor ---

namespace {

constexpr INT32 kDriverTemplate = 3270;
constexpr int kDriverString = 2129, kCustomText = 1678, kFontList = 1350, kDriverPattern = 2155;
constexpr int kDriverHelp[] = {kCustomText, 5830, kFontList, 5830, kDefault, 9510, 0, 0};

struct DriverDialog {
  const void* ctx = nullptr;
};
std::map<HWND, DriverDialog>& DriverDialogs() {
  static std::map<HWND, DriverDialog> dialogs;
  return dialogs;
}

bool CustomChosen(HWND dialog) {
  // No selection counts as not custom, which hides and disables the text edit.
  const FeatureOptionHead* o = SelectedRow(dialog, kDriverString);
  return o && o->nValue == kCustomString;
}

void CustomTextRule(HWND dialog) { ShowEnable(dialog, kCustomText, CustomChosen(dialog)); }

void ShowCustom(HWND dialog, const OEMDEV* s) {
  WCHAR text[32] = {};
  // Stops at 31 characters, so the zeroed last place ends the text even if the settings field is
  // full.
  for (int i = 0; i < 31 && s->szCPText[i]; ++i) text[i] = s->szCPText[i];
  SetEditText(dialog, kCustomText, text);
  CustomTextRule(dialog);
  WCHAR face[32] = {};
  for (int i = 0; i < 31 && s->szCPFontName[i]; ++i) face[i] = s->szCPFontName[i];
  // This message matches by prefix, so "Arial" might select "Arial Black". The exact search that
  // follows decides: it selects the full name, or with -1 clears the selection when the font is
  // not installed.
  SendDlgItemMessageW(dialog, kFontList, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(face));
  const LRESULT at = SendDlgItemMessageW(dialog, kFontList, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(face));
  SendDlgItemMessageW(dialog, kFontList, CB_SETCURSEL, WPARAM(at), 0);
}

void OnDriverInit(HWND dialog, const void* ctx) {
  DriverDialog& d = DriverDialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // The page procedures have already handled WM_INITDIALOG by now, so values they set at the start
  // are part of what Cancel restores.
  dialog_frame::Snapshot(ctx);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  HWND fonts = GetDlgItem(dialog, kFontList);
  SendMessageW(fonts, CB_RESETCONTENT, 0, 0);
  // The list must be filled before ShowCustom looks for the stored font in it.
  for (const std::u16string& face : TrueTypeFaces(dialog))
    SendMessageW(fonts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
  // The model's limit of the edit, never more than the settings field holds.
  if (!SetTextBoxLimit(dialog, ctx, kCustomText, 30)) SendDlgItemMessageW(dialog, kCustomText, EM_LIMITTEXT, 30, 0);
  // The limit is read back because the model's value is not known here. Zero, negative or more
  // than 31 becomes 31, so typed text fits the buffers used to read and store it.
  const LRESULT limit = SendDlgItemMessageW(dialog, kCustomText, EM_GETLIMITTEXT, 0, 0);
  if (limit <= 0 || limit > 31) SendDlgItemMessageW(dialog, kCustomText, EM_LIMITTEXT, 31, 0);
  ShowCustom(dialog, s);
}

// The custom text the edit holds, at most 31 characters.
std::u16string CustomText(HWND dialog) {
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, kCustomText, text, 32);
  return text;
}

void OnDriverOk(HWND dialog, OEMDEV* s) {
  const std::u16string text = CustomText(dialog);
  // A custom string needs a text. The check precedes the writes below, so a refused OK changes
  // neither the text nor the font.
  if (CustomChosen(dialog) && text.empty()) {
    ShowModelMessageBox(dialog, 1, 32, 0, MB_OK | MB_ICONWARNING, 0, 0);
    FocusDlgItem(dialog, kCustomText);
    return;
  }
  // The whole field is zeroed, so no tail of a longer earlier text remains.
  std::memset(s->szCPText, 0, sizeof(s->szCPText));
  for (size_t i = 0; i < text.size() && i < 31; ++i) s->szCPText[i] = text[i];
  const LRESULT sel = SendDlgItemMessageW(dialog, kFontList, CB_GETCURSEL, 0, 0);
  // Without a selected font the stored name is kept, for example when that font is missing on this
  // machine.
  if (sel >= 0) {
    WCHAR face[LF_FACESIZE + 1] = {};
    // CB_GETLBTEXT takes no buffer size, so the length is asked first. A longer name is not
    // fetched and the stored name becomes empty.
    if (SendDlgItemMessageW(dialog, kFontList, CB_GETLBTEXTLEN, WPARAM(sel), 0) <= LF_FACESIZE)
      SendDlgItemMessageW(dialog, kFontList, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(face));
    std::memset(s->szCPFontName, 0, sizeof(s->szCPFontName));
    for (int i = 0; i < 31 && face[i]; ++i) s->szCPFontName[i] = face[i];
  }
  EndDialog(dialog, IDOK);
}

// The picture of a driver pattern, from the device library: 1021 onwards,
// else 1011 onwards; a value outside 2..8 takes the first of either.
HBITMAP LoadDriverPatternPicture(INT32 value) {
  HMODULE lib = DeviceLibraryModule();
  if (!lib) return nullptr;
  // Value 3 gives step 2: picture 1023, or 1013 when the library lacks it. The caller owns the
  // bitmap and must delete it.
  const int step = value >= 2 && value <= 8 ? value - 1 : 0;
  if (HBITMAP b = LoadBitmapW(lib, MAKEINTRESOURCEW(1021 + step))) return b;
  return LoadBitmapW(lib, MAKEINTRESOURCEW(1011 + step));
}

// A pattern row: the picture's top-left square (at most 84 pixels) drawn
// 28 x 28 in grey on white, then the row's text.
BOOL DrawDriverPattern(const DRAWITEMSTRUCT* item) {
  if (!item || item->CtlID != UINT(kDriverPattern)) return FALSE;
  return DrawPaintedOptionItem(item, [&](const FeatureOption* o) {
    HBITMAP picture = o ? LoadDriverPatternPicture(o->nValue) : nullptr;
    if (!picture) return;
    BITMAP bm{};
    GetObjectW(picture, sizeof bm, &bm);
    // A bitmap height can be negative, hence the absolute value. A picture of 100 x 60 is read as
    // its top-left 60 x 60 pixels.
    const int side = std::min({int(bm.bmWidth), std::abs(int(bm.bmHeight)), 84});
    constexpr int kDrawn = 28;
    const RECT& rc = item->rcItem;
    HDC mem = CreateCompatibleDC(item->hDC);
    if (mem && side > 0) {
      HGDIOBJ old = SelectObject(mem, picture);
      // In a blit from a monochrome bitmap to a colour surface, clear bits take the text colour
      // and set bits the background colour; so the pattern turns grey on white. Both colours are
      // put back afterwards for the row's text.
      const COLORREF text = SetTextColor(item->hDC, RGB(128, 128, 128));
      const COLORREF back = SetBkColor(item->hDC, RGB(255, 255, 255));
      // Half an average character in from the left and centred in height: in a row 32 pixels high
      // it starts 2 pixels down.
      StretchBlt(item->hDC, rc.left + LOWORD(GetDialogBaseUnits()) / 2, rc.top + (rc.bottom - rc.top - kDrawn) / 2,
                 kDrawn, kDrawn, mem, 0, 0, side, side, SRCCOPY);
      SetTextColor(item->hDC, text);
      SetBkColor(item->hDC, back);
      // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
      // back first.
      SelectObject(mem, old);
    }
    if (mem) DeleteDC(mem);
    DeleteObject(picture);
  });
}

}  // namespace

INT_PTR CopyProtectDrvEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kDriverTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_HELP || message == WM_CONTEXTMENU) {
    dialog_frame::HelpMessage(message, wParam, lParam, kDriverHelp);
    return TRUE;
  }
  // Both pages handle the controls they share with this editor first.
  INT_PTR pages = CopyProtectTextPageProc(dialog, message, wParam, lParam);
  // Both procedures see the same message and their answers are joined, so a nonzero answer from
  // either counts. It is returned wherever this editor adds nothing of its own.
  pages |= CopyProtectPatternPageProc(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnDriverInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Sent for the owner-drawn list during creation, before there is an entry, so it is handled
  // ahead of the lookup. 32 leaves room for the 28-pixel picture.
  if (message == WM_MEASUREITEM) {
    const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
    if (m && m->CtlID == UINT(kDriverPattern)) return MeasureStampItem(lParam, 32);
    return pages;
  }
  if (message == WM_DRAWITEM && DrawDriverPattern(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
  auto it = DriverDialogs().find(dialog);
  OEMDEV* s = it == DriverDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return pages;
  DriverDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: OnDriverOk(dialog, s); return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 5830); return TRUE;
        case kDriverString:
          // Other notifications of the list keep the pages' answer.
          if (code != CBN_SELENDOK) return pages;
          CustomTextRule(dialog);
          if (CustomChosen(dialog)) FocusDlgItem(dialog, kCustomText);
          return TRUE;
        case kDefault:
          if (code != BN_CLICKED) return pages;
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
            // Only the custom text and font are reset here; the same click has already been passed
            // to both page procedures above.
            std::memcpy(s->szCPText, def->szCPText, sizeof(s->szCPText));
            std::memcpy(s->szCPFontName, def->szCPFontName, sizeof(s->szCPFontName));
          }
          ShowCustom(dialog, s);
          return TRUE;
        default: return pages;
      }
    }
    case WM_DESTROY:
      DriverDialogs().erase(it);
      // The entry is gone after this, so later messages find none and get the pages' answer.
      return FALSE;
    default: return pages;
  }
}

// --- Short form ---

namespace {

constexpr INT32 kShortTemplate = 198;
constexpr int kShortString = 2129, kShortPattern = 2155, kShortStringLabel = 2367;
constexpr int kShortLocked[] = {kShortStringLabel, kShortString, 2154, kShortPattern, kDefault, 0};
constexpr int kShortHelp[] = {kShortString, 4700, kShortPattern, 4700, kDefault, 9510, 0, 0};

struct ShortDialog {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
};
std::map<HWND, ShortDialog>& ShortDialogs() {
  static std::map<HWND, ShortDialog> dialogs;
  return dialogs;
}

// Shows the settings in both lists, and needs the lists filled beforehand.
void SelectBoth(HWND dialog, const void* ctx) {
  SetStampStringCombo(dialog, ctx);
  SetStampPatternCombo(dialog, ctx);
}

void OnShortInit(HWND dialog, const void* ctx) {
  ShortDialog& d = ShortDialogs()[dialog];
  d.ctx = ctx;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* t = FindDispStringTable("Dlg_CopyProtectEdit#3")) {
    ReplaceDlgDispString(dialog, t);
    for (; t->szKey[0]; ++t)
      if (ModelNameEquals(t->szKey, "CPE_String") && t->szText[0]) SetDlgItemTextW(dialog, kShortStringLabel, t->szText);
  }
  CreateToolWindows(dialog);
  d.tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  // Taken before the lists and constraints run, so Cancel returns to the state at opening.
  dialog_frame::Snapshot(ctx);
  FillStampStringCombo(dialog);
  FillStampPatternCombo(dialog);
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, ctx, kShortTemplate, TRUE);
  // Selects after the constraint run, so the lists show the settings as that run leaves them.
  SelectBoth(dialog, ctx);
  dialog_frame::DisablePermissionList(dialog, ctx, kShortLocked);
}

}  // namespace

INT_PTR CopyProtectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kShortTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnShortInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  auto it = ShortDialogs().find(dialog);
  OEMDEV* s = it == ShortDialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  ShortDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK:
          // The lists are read into the settings here, ahead of closing.
          GetStampStringCombo(dialog, d.ctx);
          GetStampPatternCombo(dialog, d.ctx);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 4700); return TRUE;
        case kShortString:
          if (code != CBN_SELENDOK) return FALSE;
          ChooseStampString(dialog, d.tooltip, d.ctx);
          return TRUE;
        case kShortPattern:
          if (code != CBN_SELENDOK) return FALSE;
          ChooseBackPattern(dialog, d.tooltip, d.ctx);
          return TRUE;
        case kDefault:
          if (code != BN_CLICKED) return FALSE;
          if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
            // Type, fixed stamp and record stamp are replaced together with the back pattern, so
            // that no part of the former choice is left beside the defaults.
            s->nStampType = def->nStampType, s->nFixedStamp = def->nFixedStamp;
            s->nRecordStamp = def->nRecordStamp, s->nBackPattern = def->nBackPattern;
          }
          SelectBoth(dialog, d.ctx);
          // The settings were written directly, so constraints and hints are evaluated again for
          // the new values.
          DoConstraints(0, dialog, nullptr, 0, -1);
          DispHint(dialog, d.ctx, kShortTemplate, TRUE);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kShortHelp); return TRUE;
    case WM_DESTROY:
      // Uses the tooltip from the entry, so it has to run before the entry is erased.
      dialog_frame::Finish(dialog, d.tooltip);
      ShortDialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
