// The font setting dialog (template 121): how TrueType fonts reach the
// device (the download method, or printer fonts in their place) and, on a
// fax sheet, the substitution table pairing the computer's TrueType faces
// with the device fonts of the PCL XL font library (at most 27 pairs).
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_parts.h"
#include "model/disp_strings.h"
#include "model/option_texts.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/host_options.h"
#include "settings/sheet_context.h"
#include "sheet_layout.h"

namespace {

using namespace dialog_parts;

// Edits the sheet's font settings in place while the dialog is open, so Cancel puts back the
// snapshot taken at opening. Opening loads the device fonts into a table shared by the process,
// then fills the controls from that table and the settings. On a fax sheet the pairs chosen by
// hand live in the face list's item data as positions in that table, and OK turns them into the
// settings' arrays. After a change to a setting the constraint pass may refuse it, and the handler
// then puts the old value back. Messages that need the settings are served from the dialog's
// registration until its window is destroyed.
constexpr INT32 kTemplate = 121;
constexpr int kMethod = 1491, kSubstitute = 1492, kTableGroup = 1493, kFaces = 1496, kFaceEdit = 1499,
              kDeviceFont = 1283, kDefault = 1032, kHelp = 9;
// kEntries bounds the loops over the settings' pair arrays; kMaxDeviceFonts bounds how many fonts
// are taken from the library.
constexpr int kEntries = 27, kMaxDeviceFonts = 50;
// Control ids given to DisablePermissionList, ended by 0. The face list itself (kFaces) is not
// among them.
constexpr int kLocked[] = {1490, kMethod, kSubstitute, kTableGroup, 1494, 1495, 1497, 1498, kFaceEdit, 1500,
                           kDeviceFont, kDefault, 0};
// Pairs of control id and help topic, closed by a pair of zeros.
constexpr int kHelpIds[] = {1490, 6400, kMethod, 6400, kSubstitute, 6410, kTableGroup, 6420, 1494, 6430, 1495, 6440,
                            kFaces, 6450, 1497, 6460, 1498, 6460, kFaceEdit, 6460, 1500, 6460, kDeviceFont, 6460,
                            kDefault, 9510, 1069, -1, 0, 0};

// The device fonts of the font library, kept from the last opening.
struct DeviceFont {
  std::u16string name;
  // The low byte of the library's family number; StoreTable writes it beside each pair.
  BYTE id = 0;
};
// List and combo entries refer to a font by its position here plus one, so the order must not
// change while a dialog shows them.
std::vector<DeviceFont>& DeviceFonts() {
  static std::vector<DeviceFont> fonts;
  return fonts;
}

// Per-dialog state. The fax flag is worked out once at opening and decides whether the table part
// is filled, refreshed and stored.
struct FontDialog {
  const void* ctx = nullptr;
  bool fax = false;
};
// Keyed by window. A map keeps references to its entries valid when others are added, so handlers
// can hold one until WM_DESTROY erases it.
std::map<HWND, FontDialog>& Dialogs() {
  static std::map<HWND, FontDialog> dialogs;
  return dialogs;
}
HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// Stands both for the first combo entry and for the second column of a row without a device font,
// so the two read alike.
std::u16string NoFontText() { return g_DispTexts.szPrinterFontNotUse; }

// The device fonts from the PCL XL font library beside this library (only
// the fax kit delivers one); a library that does not load leaves the table.
void LoadDeviceFonts() {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hInstance, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so it counts as no path, just as 0 does.
  std::u16string dir(path, n < MAX_PATH ? n : 0);
  const size_t cut = dir.find_last_of(u"/\\");
  // The separator is kept (cut + 1), so the file name can be appended directly.
  dir = cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
  HMODULE lib = LoadLibraryW((dir + u"ZEMRAS_F.DLL").c_str());
  if (!lib) return;
  using InitFn = BOOL (*)(int);
  using CountFn = WORD (*)();
  using DataFn = BOOL (*)(WORD, WORD*, LPVOID, WORD, WORD*);
  using TermFn = void (*)();
  auto init = reinterpret_cast<InitFn>(GetProcAddress(lib, "InitXLFontData"));
  auto count = reinterpret_cast<CountFn>(GetProcAddress(lib, "GetXLFontCount"));
  auto data = reinterpret_cast<DataFn>(GetProcAddress(lib, "GetXLFontData"));
  auto term = reinterpret_cast<TermFn>(GetProcAddress(lib, "TermXLFontData"));
  // All four entry points are needed. If one is missing, the table from the last opening stays as
  // it was.
  if (init && count && data && term) {
    std::vector<DeviceFont>& fonts = DeviceFonts();
    fonts.clear();
    init(0);
    const int total = std::min<int>(count(), kMaxDeviceFonts);
    for (int i = 0; i < total; ++i) {
      WORD family = 0;
      // Zeroed for each font, so a call that writes nothing adds an empty name, which UpdateState
      // and StoreTable count as no device font.
      WCHAR name[33] = {};
      data(WORD(i), &family, name, 64, nullptr);
      fonts.push_back({name, BYTE(family)});
    }
    // The names have been copied into strings by now, so the library's data can go.
    term();
  }
  FreeLibrary(lib);
}

// Converts to the ANSI code page and cuts at 31 bytes, the most a settings field holds beside its
// closing zero. Comparisons with stored names therefore match: a 35-letter face becomes the same
// first 31 bytes that StoreTable wrote for it.
std::string Ansi(const std::u16string& text) {
  char out[64] = {};
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out - 1, nullptr, nullptr);
  out[31] = 0;  // a 32-byte field
  return out;
}
// Stops at 32 bytes, so a field filled to the end without a closing zero is still read within its
// bounds.
std::string Field(const char (&field)[32]) { return std::string(field, strnlen(field, 32)); }

// One row per TrueType face of the computer, each with the device font the
// settings' table gives it (item data: the device font table index + 1, 0
// for none).
void FillFaces(HWND dialog, const OEMDEV* s) {
  HWND list = Item(dialog, kFaces);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  // Emptying the list also drops its selection, so callers must select a row again after this
  // method.
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const std::set<std::u16string> faces = dialog_parts::TrueTypeFaces(dialog);
  // A stored count above 27 is cut to what the arrays hold.
  const int used = std::min<int>(s->SubFontEntryNum, kEntries);
  for (const std::u16string& face : faces) {
    LPARAM data = 0;
    const std::string ansi = Ansi(face);
    // The search ends at the first entry for this face whose device font is known. An entry naming
    // a font that is not in the table leaves data at 0, and the search goes on.
    for (int e = 0; e < used && !data; ++e) {
      if (Field(s->SubTTFontName[e]) != ansi) continue;
      const std::string device = Field(s->SubPrnFontName[e]);
      const std::vector<DeviceFont>& fonts = DeviceFonts();
      // Position plus one keeps 0 free for "none": the third font (f = 2) gives 3.
      for (size_t f = 0; f < fonts.size() && !data; ++f)
        if (Ansi(fonts[f].name) == device) data = LPARAM(f + 1);
    }
    // The box may sort the new row into place, so the item data goes to the row index it returns,
    // not to a loop count.
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, WPARAM(at), data);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// Empty for no row (-1) and for a text that does not fit. The length excludes the closing zero, so
// 63 characters fit the buffer and 64 are refused.
std::u16string RowText(HWND list, LRESULT row) {
  if (row < 0 || SendMessageW(list, LB_GETTEXTLEN, WPARAM(row), 0) >= 64) return {};
  WCHAR text[64] = {};
  SendMessageW(list, LB_GETTEXT, WPARAM(row), reinterpret_cast<LPARAM>(text));
  return text;
}
// Turns a row's item data back into its font: 3 gives fonts[2]. Null for no row, for 0, for a list
// error (-1) and for a number past the table. The pointer refers into the shared table and holds
// until LoadDeviceFonts refills it.
const DeviceFont* Assigned(HWND list, LRESULT row) {
  const LPARAM data = row < 0 ? 0 : LPARAM(SendMessageW(list, LB_GETITEMDATA, WPARAM(row), 0));
  const std::vector<DeviceFont>& fonts = DeviceFonts();
  return data > 0 && size_t(data) <= fonts.size() ? &fonts[size_t(data - 1)] : nullptr;
}

// Brings the edit and the device font box in line with the selected row. The font is looked up by
// name, so the order of the combo does not matter; when it is not found, entry 0 (no font) is
// selected.
void ShowSelectedRow(HWND dialog) {
  HWND list = Item(dialog, kFaces);
  const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  SetDlgItemTextW(dialog, kFaceEdit, RowText(list, row).c_str());
  const DeviceFont* f = Assigned(list, row);
  LRESULT at = 0;
  if (f) {
    at = SendDlgItemMessageW(dialog, kDeviceFont, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(f->name.c_str()));
    if (at < 0) at = 0;
  }
  SendDlgItemMessageW(dialog, kDeviceFont, CB_SETCURSEL, WPARAM(at), 0);
}

// A 28th pair is refused: the device font box is disabled while 27 rows
// have one, unless the selected row is one of them.
void UpdateState(HWND dialog, const FontDialog& d) {
  if (d.fax) {
    HWND list = Item(dialog, kFaces);
    const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
    int assigned = 0;
    for (LRESULT r = 0; r < rows; ++r)
      if (const DeviceFont* f = Assigned(list, r); f && !f->name.empty()) ++assigned;
    const DeviceFont* selected = Assigned(list, SendMessageW(list, LB_GETCURSEL, 0, 0));
    // With 26 assigned, an empty row may still take a font. With 27 it may not, but a row that has
    // one can change it or give it up, which brings the count back to 26.
    EnableVisible(dialog, kDeviceFont, assigned < kEntries || (selected && !selected->name.empty()));
  }
  // Comes after the enabling above, so that a control locked by permissions ends up disabled.
  dialog_frame::DisablePermissionList(dialog, d.ctx, kLocked);
}

// Rebuilds the method box from the "FontDownload" options, whose list ends at an empty key. Each
// item's data points at its static option, from which the WM_COMMAND handler and OnOk read the
// value to store.
void FillMethods(HWND dialog, const FontDialog& d) {
  HWND combo = Item(dialog, kMethod);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const StaticOptionList* l = FindStaticOptionList("FontDownload");
  const auto* list = l ? static_cast<const FeatureOption*>(l->list) : nullptr;
  int count = 0;
  while (list && list[count].szKey[0]) ++count;
  // A fax sheet offers outline and bitmap download only.
  for (int i = d.fax && count >= 3 ? 1 : 0; i < count; ++i) {
    // On a fax sheet the first option is left out when there are at least three, and this key is
    // left out wherever it stands.
    if (d.fax && std::strcmp(list[i].szKey, "NativeTTDownload") == 0) continue;
    // Zeroed and one longer than the 48 characters copied, so a name that is cut still ends in a
    // zero.
    WCHAR name[49] = {};
    for (int k = 0; k < 48 && list[i].szName[k]; ++k) name[k] = list[i].szName[k];
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(&list[i]));
  }
}

// The PostScript host's own TrueType option follows the check box.
void TellHost(const FontDialog& d, const OEMDEV* s) {
  const SheetKind kind = GetSheetKind(d.ctx);
  // The check box is stored inverted: checked makes nTTFont 0 and selects 0 in the host's option,
  // clear selects 1.
  if (kind == SheetKind::PsDocument || kind == SheetKind::PsPrinter) SetDrvOptItemSel(d.ctx, 8, s->nTTFont ? 1 : 0);
}

// Takes the table part out of a sheet that is not a fax sheet. Both rectangles are in screen
// coordinates, so the difference of their tops is the height to remove: a group at 200 and a line
// at 460 give a shift of 260. They must be measured before anything moves.
void DropSubstitutionTable(HWND dialog) {
  RECT group{}, line{};
  GetWindowRect(Item(dialog, kTableGroup), &group);
  GetWindowRect(Item(dialog, 1069), &line);
  MoveUpAndShorten(dialog, {1069, IDOK, IDCANCEL, kDefault, kHelp}, line.top - group.top);
  for (int id : {kTableGroup, 1494, 1495, kFaces, 1497, 1498, 1500, kFaceEdit}) ShowEnable(dialog, id, false);
}

void SelectMethod(HWND dialog, const OEMDEV* s) { SelectItemByValue(Item(dialog, kMethod), s->nFontDownLoad); }

void OnInit(HWND dialog, const void* ctx) {
  // Creates the entry that FontSettingDlgProc looks up; until it exists, messages that need the
  // settings are answered with FALSE.
  FontDialog& d = Dialogs()[dialog];
  d.ctx = ctx;
  d.fax = GetSheetKind(ctx) == SheetKind::Fax;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_FontSetting")) ReplaceDlgDispString(dialog, table);
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, ctx, kTemplate, TRUE);
  // Taken after the constraint pass, so Cancel returns to the settings as that pass left them.
  dialog_frame::Snapshot(ctx);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  if (!s) return;
  if (!d.fax) DropSubstitutionTable(dialog);
  // Must come before the face list and the device font box are filled, as both take their numbers
  // from the table.
  LoadDeviceFonts();
  FillMethods(dialog, d);
  if (d.fax) {
    FillFaces(dialog, s);
    HWND fonts = Item(dialog, kDeviceFont);
    SendMessageW(fonts, CB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < DeviceFonts().size(); ++i) {
      const LRESULT at = SendMessageW(fonts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DeviceFonts()[i].name.c_str()));
      // The same numbering as in the face list, so a choice can be copied from the box to the row
      // unchanged.
      if (at >= 0) SendMessageW(fonts, CB_SETITEMDATA, WPARAM(at), LPARAM(i + 1));
    }
    // Inserted last and at a fixed place: CB_INSERTSTRING does not sort, so "no font" stands at
    // index 0, where ShowSelectedRow and the WM_COMMAND handler expect it.
    SendMessageW(fonts, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(NoFontText().c_str()));
    SendMessageW(fonts, CB_SETITEMDATA, 0, 0);
  }
  // ShowSelectedRow and UpdateState read the list's selection, so it has to be set first.
  SendDlgItemMessageW(dialog, kFaces, LB_SETCURSEL, 0, 0);
  SelectMethod(dialog, s);
  Check(dialog, kSubstitute, s->nTTFont == 0);
  if (d.fax) ShowSelectedRow(dialog);
  UpdateState(dialog, d);
}

// The table from the list, in its (sorted) order, at most 27 pairs.
void StoreTable(HWND dialog, OEMDEV* s) {
  HWND list = Item(dialog, kFaces);
  const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
  int stored = 0;
  for (LRESULT r = 0; r < rows && stored < kEntries; ++r) {
    const DeviceFont* f = Assigned(list, r);
    if (!f || f->name.empty()) continue;
    // A font that the device font box does not offer is not stored.
    if (SendDlgItemMessageW(dialog, kDeviceFont, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(f->name.c_str())) < 0)
      continue;
    // Both fields are cleared whole, because the sum below covers all 32 bytes and remains of a
    // longer earlier name would change it.
    std::memset(s->SubTTFontName[stored], 0, 32);
    std::memset(s->SubPrnFontName[stored], 0, 32);
    const std::string face = Ansi(RowText(list, r)), device = Ansi(f->name);
    // At most 31 bytes are copied, so the last byte stays zero.
    std::memcpy(s->SubTTFontName[stored], face.data(), std::min<size_t>(31, face.size()));
    std::memcpy(s->SubPrnFontName[stored], device.data(), std::min<size_t>(31, device.size()));
    INT32 sum = 0;
    // Adds the bytes as unsigned values, whatever the sign of char: a face named "AB" gives 65 +
    // 66 = 131.
    for (int b = 0; b < 32; ++b) sum += BYTE(s->SubTTFontName[stored][b]);
    s->SubTTFontNameNumber[stored] = sum;
    BYTE id = 0;
    for (const DeviceFont& font : DeviceFonts())
      if (font.name == f->name) {
        id = font.id;
        break;
      }
    s->bySubPrnFontIndex[stored] = id;
    ++stored;
  }
  // Entries from here on keep their old contents; this count tells which ones hold.
  s->SubFontEntryNum = WORD(stored);
}

// Reads the method and the check box once more and stores the table on a fax sheet. With no method
// selected the stored one stays.
void OnOk(HWND dialog, const FontDialog& d, OEMDEV* s) {
  if (const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kMethod))))
    s->nFontDownLoad = BYTE(o->nValue);
  s->nTTFont = Checked(dialog, kSubstitute) ? 0 : 1;
  if (!d.fax) TellHost(d, s);
  else StoreTable(dialog, s);
  EndDialog(dialog, IDOK);
}

void OnDefault(HWND dialog, const FontDialog& d, OEMDEV* s) {
  SetFocus(Item(dialog, kDefault));
  if (const OEMDEV* def = GetSheetDefaultDocSettings(d.ctx)) {
    s->nTTFont = def->nTTFont;
    s->nFontDownLoad = def->nFontDownLoad;
    // The names follow below, but not their sums and font ids; on a fax sheet StoreTable works
    // those out on OK.
    s->SubFontEntryNum = def->SubFontEntryNum;
    for (int e = 0; e < std::min<int>(def->SubFontEntryNum, kEntries); ++e) {
      std::memcpy(s->SubTTFontName[e], def->SubTTFontName[e], 32);
      std::memcpy(s->SubPrnFontName[e], def->SubPrnFontName[e], 32);
    }
  }
  if (d.fax) {
    // Remembered because FillFaces drops the selection.
    const LRESULT row = SendDlgItemMessageW(dialog, kFaces, LB_GETCURSEL, 0, 0);
    FillFaces(dialog, s);
    // Fails when the row no longer exists or when none was selected (-1); the first row is then
    // taken.
    if (SendDlgItemMessageW(dialog, kFaces, LB_SETCURSEL, WPARAM(row), 0) < 0)
      SendDlgItemMessageW(dialog, kFaces, LB_SETCURSEL, 0, 0);
  }
  DoConstraints(0, dialog, nullptr, 0, -1);
  DispHint(dialog, d.ctx, kTemplate, TRUE);
  // From here the controls are set again, after the constraint pass, so they show what it left in
  // the settings.
  SelectMethod(dialog, s);
  Check(dialog, kSubstitute, s->nTTFont == 0);
  if (d.fax) ShowSelectedRow(dialog);
  UpdateState(dialog, d);
}

void DrawFace(HWND dialog, const DRAWITEMSTRUCT* item) {
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    FillItemBackground(item);
    const bool selected = item->itemState & ODS_SELECTED;
    SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT
                                                 : (item->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    SetBkMode(item->hDC, TRANSPARENT);
    // A quarter of the base width is one horizontal dialog unit: a base width of 8 gives a 2-pixel
    // margin.
    const int quarter = LOWORD(GetDialogBaseUnits()) / 4;
    RECT face = item->rcItem;
    face.left += quarter;
    const std::u16string name = item->itemID == UINT(-1) ? u"" : RowText(item->hwndItem, LRESULT(item->itemID));
    DrawTextW(item->hDC, name.c_str(), -1, &face, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The device font stands under the column header of the printer fonts.
    RECT header{};
    GetWindowRect(Item(dialog, 1495), &header);
    POINT at{header.left, header.top};
    // The header's left edge goes from screen to list coordinates, so the second column lines up
    // with it wherever the dialog stands.
    ScreenToClient(item->hwndItem, &at);
    RECT device = item->rcItem;
    device.left = at.x + quarter;
    const DeviceFont* f = item->itemID == UINT(-1) ? nullptr : Assigned(item->hwndItem, LRESULT(item->itemID));
    const std::u16string text = f ? f->name : NoFontText();
    DrawTextW(item->hDC, text.c_str(), -1, &device, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (item->itemAction == ODA_FOCUS) DrawItemFocusRect(item);
}

}  // namespace

INT_PTR FontSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device's own handler sees each message first, and one it takes goes no further.
  if (dialog_frame::OfferToDevice(kTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<const void*>(lParam));
    return TRUE;
  }
  // Windows sends this for owner-drawn boxes before WM_INITDIALOG, so it has to be answered before
  // the lookup below, which would find no entry yet.
  if (message == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || (m->CtlID != UINT(kMethod) && m->CtlID != UINT(kFaces))) return FALSE;
    m->itemHeight = 16;
    return TRUE;
  }
  auto it = Dialogs().find(dialog);
  OEMDEV* s = it == Dialogs().end() ? nullptr : GetSheetDocSettings(it->second.ctx);
  if (!s) return FALSE;
  const FontDialog& d = it->second;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kMethod: {
          if (code != CBN_SELENDOK) return FALSE;
          const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(Item(dialog, kMethod)));
          if (!o) {
            FocusDlgItem(dialog, kMethod);
            return TRUE;
          }
          // The constraint pass works on the settings themselves, so the new value is written
          // first and the old one kept for a refusal.
          const BYTE old = s->nFontDownLoad;
          s->nFontDownLoad = BYTE(o->nValue);
          const int r = DoConstraints(0, dialog, nullptr, kMethod, -1);
          if (r == kCstRefused || r == kCstConflict) {
            s->nFontDownLoad = old;
            SelectMethod(dialog, s);
          }
          DispHint(dialog, d.ctx, kTemplate, TRUE);
          UpdateState(dialog, d);
          return TRUE;
        }
        case kSubstitute: {
          if (code != BN_CLICKED) return FALSE;
          const BYTE old = s->nTTFont;
          s->nTTFont = Checked(dialog, kSubstitute) ? 0 : 1;
          const int r = DoConstraints(0, dialog, nullptr, kSubstitute, -1);
          if (r == kCstRefused || r == kCstConflict) {
            s->nTTFont = old;
            Check(dialog, kSubstitute, old == 0);
          }
          DispHint(dialog, d.ctx, kTemplate, TRUE);
          UpdateState(dialog, d);
          return TRUE;
        }
        case kFaces:
          if (code != LBN_SELCHANGE) return FALSE;
          ShowSelectedRow(dialog);
          UpdateState(dialog, d);
          return TRUE;
        case kDeviceFont: {
          if (code != CBN_SELENDOK) return FALSE;
          HWND list = Item(dialog, kFaces);
          const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
          if (row < 0) return TRUE;
          const LRESULT pick = SendDlgItemMessageW(dialog, kDeviceFont, CB_GETCURSEL, 0, 0);
          // Entry 0 is "no font" and a negative result means no selection; both clear the row's
          // font.
          const LPARAM data = pick <= 0 ? 0 : LPARAM(SendDlgItemMessageW(dialog, kDeviceFont, CB_GETITEMDATA, WPARAM(pick), 0));
          SendMessageW(list, LB_SETITEMDATA, WPARAM(row), data);
          // Changing item data does not repaint a list box, and the second column is drawn from
          // that data.
          InvalidateRect(list, nullptr, TRUE);
          UpdateState(dialog, d);
          return TRUE;
        }
        case IDOK: OnOk(dialog, d, s); return TRUE;
        case IDCANCEL:
          // Handlers have been writing into the live settings, so closing alone would keep their
          // changes.
          dialog_frame::RestoreSnapshot(d.ctx);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDefault: OnDefault(dialog, d, s); return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, 6350); return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kMethod)) return DrawOptionItem(item);
      if (item->CtlID == UINT(kFaces)) {
        DrawFace(dialog, item);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kHelpIds); return TRUE;
    case WM_DESTROY:
      // Ends the life of d and it; neither may be used after this.
      Dialogs().erase(it);
      return FALSE;
    default: return FALSE;
  }
}
