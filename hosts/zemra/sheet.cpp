// zemra sheet: the document property sheet of a printer, as its driver shows
// it (DocumentPropertiesW with a prompt: the PostScript driver host's sheet
// with the UI plug-in's pages), run headless; with --printer-pages the
// printer's property sheet instead (the driver's DrvDevicePropertySheets
// through the common property-sheet UI: the Configure and Settings pages),
// whose OK stores the printer's device settings. Each --set is applied through
// the page's control as a user would (so the constraint rules and the hints
// run), the resulting settings are printed as the pages show them, with every
// message the pages showed, and with --png each page is drawn, preview
// included. The sheet is closed with OK; the printer's stored settings are
// left alone.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "core/text.h"
#include "plat/commctrl.h"
#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/prsht.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "sheet_run.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kHelp[] =
    "usage: zemra sheet <printer> [--printer-pages] [--set KEY=VALUE]... [--png DIR]\n"
    "opens the printer's document property sheet headless, applies each setting through its\n"
    "control, prints what the pages show and every message they showed, and closes it with OK\n"
    "  --printer-pages  the printer's own property sheet (Configure, Settings) instead\n"
    "  --set KEY=VALUE  a setting by the model's feature key (PaperSize=A3, Nup_op=4up, ...), or\n"
    "                   Preset=NAME to choose a preset\n"
    "  --png DIR        draw each page with its preview as a PNG in DIR\n"
    "example: zemra sheet p1 --set Nup=On --set Nup_op=4up --png pages/\n";

int Usage() { return zemra::Usage("sheet"); }

// Named: a list whose entries are chosen and shown by their text (the
// preset bar's list of presets).
enum class Kind { Combo, Check, Radio, Edit, Named };

// The settings the pages edit, by the model's feature keys, with the page
// (0 Basic, 1 Layout, 3 Finishing, 4 Quality, 5 Cover Page, 6 Stamp/Composition) and control that edit them. A radio setting names its
// options and their buttons.
struct Setting {
  const char* key;
  int page;
  Kind kind;
  int control;
  const char* options[2];
  int buttons[2];
};
constexpr Setting kSettings[] = {
    {"Preset", 0, Kind::Named, 1132, {}, {}},
    {"Orientation", 0, Kind::Radio, 0, {"Portrait", "Landscape"}, {1020, 1023}},
    {"PaperSize", 0, Kind::Combo, 1000, {}, {}},
    {"OutPaperSize", 0, Kind::Combo, 1040, {}, {}},
    {"Zoom", 0, Kind::Radio, 0, {"ZoomAuto", "ZoomManual"}, {1227, 1228}},
    {"ZoomValue", 0, Kind::Edit, 1033, {}, {}},
    {"InTray", 0, Kind::Combo, 1006, {}, {}},
    {"MediaType", 0, Kind::Combo, 1003, {}, {}},
    {"OutputMethod", 0, Kind::Combo, 1138, {}, {}},
    {"Copies", 0, Kind::Edit, 1011, {}, {}},
    {"Collate", 0, Kind::Check, 1014, {}, {}},
    {"JobOffset", 0, Kind::Check, 1018, {}, {}},
    {"PaperOption1", 0, Kind::Check, 1193, {}, {}},
    {"Nup", 1, Kind::Check, 1779, {}, {}},
    {"Nup_op", 1, Kind::Combo, 1025, {}, {}},
    {"Combination", 1, Kind::Check, 1296, {}, {}},
    {"Combination_op", 1, Kind::Combo, 1031, {}, {}},
    {"Rotate180", 1, Kind::Check, 1289, {}, {}},
    {"SaveBlankPaper", 1, Kind::Check, 1290, {}, {}},
    {"Chapter", 1, Kind::Check, 1294, {}, {}},
    {"DoubleSides", 1, Kind::Combo, 1286, {}, {}},
    {"AdhesiveBind", 1, Kind::Check, 1230, {}, {}},
    {"BindingEdge", 1, Kind::Combo, 1046, {}, {}},
    {"BindingShift", 1, Kind::Check, 1288, {}, {}},
    {"ImageShift", 1, Kind::Check, 1291, {}, {}},
    {"TABImageShift", 1, Kind::Check, 2306, {}, {}},
    {"Staple", 3, Kind::Check, 1026, {}, {}},
    {"Staple_op", 3, Kind::Combo, 1047, {}, {}},
    {"HolePunch", 3, Kind::Check, 1029, {}, {}},
    {"HolePunch_op", 3, Kind::Combo, 1050, {}, {}},
    {"Folding", 3, Kind::Check, 1037, {}, {}},
    {"Folding_op", 3, Kind::Combo, 1053, {}, {}},
    {"DivideOutput", 3, Kind::Check, 1182, {}, {}},
    {"DivideFinish", 3, Kind::Edit, 1184, {}, {}},
    {"OutputTray", 3, Kind::Combo, 1179, {}, {}},
    {"OutputOrder", 3, Kind::Combo, 1144, {}, {}},
    {"PaperArrangement", 3, Kind::Combo, 2118, {}, {}},
    {"SelectColor_RB", 4, Kind::Radio, 0, {"FullColor", "Grayscale"}, {1060, 1061}},
    {"Resolution", 4, Kind::Combo, 1013, {}, {}},
    {"FrontCover", 5, Kind::Check, 1148, {}, {}},
    {"FCoverTray", 5, Kind::Combo, 1311, {}, {}},
    {"BackCover", 5, Kind::Check, 1150, {}, {}},
    {"BCoverTray", 5, Kind::Combo, 1316, {}, {}},
    {"OHP_Interleave", 5, Kind::Check, 1214, {}, {}},
    {"HeaderFooter", 6, Kind::Check, 1202, {}, {}},
    {"DateTime", 6, Kind::Check, 2113, {}, {}},
    {"PageNumber", 6, Kind::Check, 2114, {}, {}},
    {"CopyProtect", 6, Kind::Check, 1164, {}, {}},
    {"Ovl_Pages", 6, Kind::Combo, 1272, {}, {}},
    {"Ovl_Placement", 6, Kind::Combo, 1275, {}, {}},
};
// The pages drawn with --png, by their template numbers (100, 101, 187, 110, 105, 113, 104; the printer
// sheet's 156 and 157).
const char* const kPageNames[] = {"basic", "layout", "other", "finishing", "quality", "cover", "stamp",
                                  "configure", "settings"};
constexpr int kPageCount = 9;
constexpr int kConfigureSlot = 7, kSettingsSlot = 8;
int PageSlot(LONG_PTR id) {
  return id == 100 ? 0 : id == 101 ? 1 : id == 187 ? 2 : id == 110 ? 3 : id == 105 ? 4 : id == 113 ? 5
       : id == 104 ? 6 : id == 156 ? kConfigureSlot : id == 157 ? kSettingsSlot : -1;
}

// The printer pages' settings that their dialogs edit: the Settings page's
// My Tab management dialog (button 860) and the Configure page's
// acquisition settings dialog (button 1858). A check box may stand for the
// setting's Off (864 forbids editing); the address is typed into 1857 with
// its radio button 1855 ticked.
struct DialogSetting {
  const char* key;
  int page;
  int button;
  int control;
  bool inverted;
  bool text;
};
constexpr DialogSetting kPrinterSettings[] = {
    {"MT_MngOpen", kSettingsSlot, 860, 862, false, false},
    {"MT_MngShare", kSettingsSlot, 860, 863, false, false},
    {"MT_MngEdit", kSettingsSlot, 860, 864, true, false},
    {"MT_MngGuide", kSettingsSlot, 860, 865, false, false},
    {"AutoAcquisition", kConfigureSlot, 1858, 1851, false, false},
    {"DestPrinterName_op", kConfigureSlot, 1858, 1857, false, true},
};
const DialogSetting* FindPrinterSetting(const std::string& key) {
  for (const DialogSetting& s : kPrinterSettings)
    if (strcasecmp(s.key, key.c_str()) == 0) return &s;
  return nullptr;
}

const Setting* FindSetting(const std::string& key) {
  for (const Setting& s : kSettings)
    if (strcasecmp(s.key, key.c_str()) == 0) return &s;
  return nullptr;
}

// The 8-bit key of a list entry's record (the item data): it follows the
// record's 32-bit size; the record's value follows the 32-byte key.
constexpr size_t kRecordValueAt = 36;
std::string EntryKey(HWND combo, LRESULT index) {
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data == CB_ERR || !data) return {};
  const char* key = reinterpret_cast<const char*>(data) + 4;
  return std::string(key, strnlen(key, 32));
}
std::string EntryText(HWND combo, LRESULT index) {
  WCHAR text[256] = {};
  if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 255) return {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return plat::Utf16ToUtf8(text);
}

bool IsOn(const std::string& v) {
  return strcasecmp(v.c_str(), "on") == 0 || v == "1" || strcasecmp(v.c_str(), "true") == 0;
}
bool IsOff(const std::string& v) {
  return strcasecmp(v.c_str(), "off") == 0 || v == "0" || strcasecmp(v.c_str(), "false") == 0;
}

// The document pages of a running sheet, found by their template numbers.
class SheetPages {
 public:
  explicit SheetPages(HWND sheet) : sheet_(sheet) {
    // Every page is created (and initialised) when it is first shown.
    for (int i = 0; i < 32 && PropSheet_IndexToPage(sheet_, i); ++i) {
      SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
      Pump();
      HWND page = PropSheet_GetCurrentPageHwnd(sheet_);
      const LONG_PTR id = page ? GetWindowLongPtrW(page, GWLP_ID) : 0;
      if (const int slot = PageSlot(id); slot >= 0) index_[slot] = i, page_[slot] = page;
    }
    if (index_[0] >= 0) Show(0);
  }

  bool Complete() const { return page_[0] && page_[1]; }
  bool PrinterComplete() const { return page_[kConfigureSlot] && page_[kSettingsSlot]; }

  // What the printer pages show: the Configure page's device options, tray
  // media, encryption key switch and utility, and the Settings page's
  // switches that the model offers.
  std::vector<std::string> PrinterLines() {
    std::vector<std::string> lines;
    if (HWND page = Page(kConfigureSlot)) {
      Show(kConfigureSlot);
      HWND list = GetDlgItem(page, 1078);
      const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < n && i < 64; ++i) {
        WCHAR text[256] = {};
        if (SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0) >= 255) continue;
        SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        std::string line = plat::Utf16ToUtf8(text);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) line = line.substr(0, tab) + "=" + line.substr(tab + 1);
        lines.push_back("device option: " + line);
      }
      HWND trays = GetDlgItem(page, 1844);
      const LRESULT rows = SendMessageW(trays, LVM_GETITEMCOUNT, 0, 0);
      for (LRESULT r = 0; r < rows && r < 16; ++r) {
        std::string line;
        for (int c = 0; c < 8; ++c) {
          WCHAR text[64] = {};
          LVITEMW item{};
          item.iSubItem = c;
          item.pszText = text;
          item.cchTextMax = 63;
          if (SendMessageW(trays, LVM_GETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&item)) <= 0 && c > 0) break;
          line += (c ? ", " : "") + plat::Utf16ToUtf8(text);
        }
        lines.push_back("tray media: " + line);
      }
      if (HWND key = GetDlgItem(page, 2187); key && IsWindowVisible(key))
        lines.push_back(std::string("EncryptionKey=") +
                        (SendMessageW(key, BM_GETCHECK, 0, 0) == BST_CHECKED ? "On" : "Off"));
      HWND utility = GetDlgItem(page, 1841);
      const LRESULT sel = SendMessageW(utility, CB_GETCURSEL, 0, 0);
      lines.push_back("Cordalis=" + (sel < 0 ? std::string("(none)") : EntryKey(utility, sel)));
    }
    if (HWND page = Page(kSettingsSlot)) {
      Show(kSettingsSlot);
      for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR cls[32] = {}, text[128] = {};
        GetClassNameW(c, cls, 32);
        if (std::u16string(cls) != u"Button" || (GetWindowLongPtrW(c, GWL_STYLE) & 0x0F) != BS_AUTOCHECKBOX ||
            !IsWindowVisible(c))
          continue;
        GetWindowTextW(c, text, 128);
        lines.push_back(plat::Utf16ToUtf8(text) + "=" +
                        (SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? "On" : "Off"));
      }
    }
    return lines;
  }

  static void Pump() { plat::ui::Pump(); }

  // The dialog a printer page's button opens runs `script` (which ends it);
  // false when the button is not offered or no dialog opened.
  bool InDialog(int page, int button, const std::function<void(HWND)>& script) {
    Show(page);
    HWND b = Page(page) ? GetDlgItem(Page(page), button) : nullptr;
    if (!b || !IsWindowEnabled(b) || !IsWindowVisible(b)) return false;
    bool opened = false;
    dialogScript_ = [&](HWND d) {
      opened = true;
      script(d);
    };
    plat::ui::Click(b);
    Pump();
    dialogScript_ = nullptr;
    return opened;
  }
  // Run by the sheet's modal hook for a dialog that a printer page opens.
  bool RunDialogScript(HWND dialog) {
    if (!dialogScript_) return false;
    dialogScript_(dialog);
    return true;
  }

  // Sets one printer setting in its dialog and closes it with OK.
  bool ApplyPrinter(const DialogSetting& s, const std::string& value) {
    if (!s.text && !IsOn(value) && !IsOff(value)) {
      std::fprintf(stderr, "zemra sheet: %s takes On or Off, not %s\n", s.key, value.c_str());
      return false;
    }
    bool usable = true;
    const bool opened = InDialog(s.page, s.button, [&](HWND d) {
      HWND c = GetDlgItem(d, s.control);
      if (s.text) plat::ui::Click(GetDlgItem(d, 1855));
      if (!c || !IsWindowEnabled(c)) {
        usable = false;
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
        return;
      }
      if (s.text) {
        plat::ui::Type(c, plat::Utf8ToUtf16(value));
      } else if ((SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) != (IsOn(value) != s.inverted)) {
        plat::ui::Click(c);
      }
      plat::ui::Click(GetDlgItem(d, IDOK));
    });
    if (!opened || !usable) {
      std::fprintf(stderr, "zemra sheet: %s cannot be changed here (its dialog or control is not offered)\n", s.key);
      return false;
    }
    return true;
  }

  // What the printer pages' dialogs show, read and left with Cancel.
  void DialogLines(std::vector<std::string>* lines) {
    for (int button : {860, 1858}) {
      std::vector<std::string> found;
      const DialogSetting* any = nullptr;
      for (const DialogSetting& s : kPrinterSettings)
        if (s.button == button) any = &s;
      InDialog(any->page, button, [&](HWND d) {
        for (const DialogSetting& s : kPrinterSettings) {
          HWND c = s.button == button ? GetDlgItem(d, s.control) : nullptr;
          if (!c) continue;
          if (s.text) {
            WCHAR text[80] = {};
            GetWindowTextW(c, text, 80);
            found.push_back(std::string(s.key) + "=" + plat::Utf16ToUtf8(text));
          } else {
            const bool ticked = SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
            found.push_back(std::string(s.key) + "=" + (ticked != s.inverted ? "On" : "Off"));
          }
        }
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      });
      lines->insert(lines->end(), found.begin(), found.end());
    }
  }

  void Show(int page) {
    if (index_[page] < 0) return;
    SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(index_[page]), 0);
    Pump();
  }
  HWND Page(int page) { return page_[page]; }

  // Applies one setting through its control; false with the reason in *WHY
  // when the control or the value does not exist or cannot be used.
  bool Apply(const Setting& s, const std::string& value, std::string* why) {
    Show(s.page);
    HWND page = Page(s.page);
    HWND control = s.kind == Kind::Radio ? nullptr : GetDlgItem(page, s.control);
    if (s.kind != Kind::Radio && (!control || !IsWindowEnabled(control) || !IsWindowVisible(control))) {
      *why = std::string(s.key) + " cannot be changed here (its control is not offered or disabled)";
      return false;
    }
    switch (s.kind) {
      case Kind::Combo: {
        const LRESULT n = SendMessageW(control, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
          if (strcasecmp(EntryKey(control, i).c_str(), value.c_str()) == 0 || EntryText(control, i) == value) {
            plat::ui::Pick(control, static_cast<int>(i));
            Pump();
            return true;
          }
        *why = std::string(s.key) + " has no option " + value + "; it offers:";
        for (LRESULT i = 0; i < n; ++i) *why += " " + EntryKey(control, i);
        return false;
      }
      case Kind::Named: {
        const LRESULT n = SendMessageW(control, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
          if (EntryText(control, i) == value) {
            plat::ui::Pick(control, static_cast<int>(i));
            Pump();
            return true;
          }
        *why = std::string(s.key) + " has no entry " + value + "; it offers:";
        for (LRESULT i = 0; i < n; ++i) *why += " \"" + EntryText(control, i) + "\"";
        return false;
      }
      case Kind::Check: {
        if (!IsOn(value) && !IsOff(value)) {
          *why = std::string(s.key) + " takes On or Off, not " + value;
          return false;
        }
        const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (checked != IsOn(value)) plat::ui::Click(control);
        Pump();
        return true;
      }
      case Kind::Radio:
        for (int i = 0; i < 2; ++i) {
          if (strcasecmp(s.options[i], value.c_str()) != 0) continue;
          HWND button = GetDlgItem(page, s.buttons[i]);
          if (!button || !IsWindowEnabled(button)) {
            *why = std::string(s.key) + " " + value + " cannot be chosen here";
            return false;
          }
          plat::ui::Click(button);
          Pump();
          return true;
        }
        *why = std::string(s.key) + " takes " + s.options[0] + " or " + s.options[1] + ", not " + value;
        return false;
      case Kind::Edit:
        plat::ui::Type(control, plat::Utf8ToUtf16(value));
        // The page checks the entry when the focus leaves it.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(s.control, EN_KILLFOCUS), reinterpret_cast<LPARAM>(control));
        Pump();
        return true;
    }
    return false;
  }

  // The option key of a list setting's entry whose record carries VALUE
  // (the number the settings store for it); empty when the list has none,
  // with what it offers ("key=value ...") in *OFFERS.
  std::string KeyOfValue(const Setting& s, long value, std::string* offers) {
    HWND control = s.kind == Kind::Combo ? GetDlgItem(Page(s.page), s.control) : nullptr;
    const LRESULT n = control ? SendMessageW(control, CB_GETCOUNT, 0, 0) : 0;
    offers->clear();
    for (LRESULT i = 0; i < n; ++i) {
      const LRESULT data = SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      if (data == CB_ERR || !data) continue;
      INT32 v = 0;
      std::memcpy(&v, reinterpret_cast<const BYTE*>(data) + kRecordValueAt, sizeof v);
      if (v == value) return EntryKey(control, i);
      *offers += (offers->empty() ? "" : " ") + EntryKey(control, i) + "=" + std::to_string(v);
    }
    return {};
  }

  // The value a setting shows on its page.
  std::string Shown(const Setting& s) {
    HWND page = Page(s.page);
    HWND control = s.kind == Kind::Radio ? nullptr : GetDlgItem(page, s.control);
    switch (s.kind) {
      case Kind::Combo: {
        const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
        return sel < 0 ? "(none)" : EntryKey(control, sel);
      }
      case Kind::Named: {
        const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
        return sel < 0 ? "(none)" : EntryText(control, sel);
      }
      case Kind::Check:
        return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "On" : "Off";
      case Kind::Radio:
        for (int i = 0; i < 2; ++i)
          if (SendDlgItemMessageW(page, s.buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return s.options[i];
        return "(none)";
      case Kind::Edit: {
        WCHAR text[64] = {};
        GetWindowTextW(control, text, 64);
        return plat::Utf16ToUtf8(text);
      }
    }
    return {};
  }

  bool Offered(const Setting& s) {
    HWND page = Page(s.page);
    HWND c = GetDlgItem(page, s.kind == Kind::Radio ? s.buttons[0] : s.control);
    return c && (GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE);
  }

  // Draws a page as a person would see it: the frames, texts and states of
  // its standard controls, and what its owner-drawn controls painted.
  bool SavePage(int index, const std::string& path) {
    Show(index);
    HWND page = Page(index);
    RECT rc{};
    GetClientRect(page, &rc);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
    FillRect(dc, &rc, face);
    DeleteObject(face);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) DrawControl(dc, page, c);
    SelectObject(dc, oldFont);
    const bool ok = plat::gdi::SavePng(dc, path.c_str());
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ok;
  }

  // Presses OK: false when a page refuses to be left (the sheet is then
  // cancelled).
  bool PressOk() {
    SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_OK, 0);
    Pump();
    if (!IsWindow(sheet_) || PropSheet_GetCurrentPageHwnd(sheet_) == nullptr) return true;
    SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    Pump();
    return false;
  }

 private:
  static void DrawControl(HDC dc, HWND page, HWND c) {
    const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
    if (!(style & WS_VISIBLE)) return;
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    WCHAR cls[64] = {}, text[256] = {};
    GetClassNameW(c, cls, 64);
    GetWindowTextW(c, text, 256);
    const std::u16string kind = cls;
    const bool enabled = IsWindowEnabled(c);
    SetTextColor(dc, enabled ? RGB(0, 0, 0) : RGB(150, 150, 150));
    auto frame = [&](const RECT& f, COLORREF colour) {
      HPEN pen = CreatePen(PS_SOLID, 1, colour);
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, f.left, f.top, nullptr);
      LineTo(dc, f.right - 1, f.top);
      LineTo(dc, f.right - 1, f.bottom - 1);
      LineTo(dc, f.left, f.bottom - 1);
      LineTo(dc, f.left, f.top);
      SelectObject(dc, old);
      DeleteObject(pen);
    };
    auto fill = [&](const RECT& f, COLORREF colour) {
      HBRUSH b = CreateSolidBrush(colour);
      FillRect(dc, &f, b);
      DeleteObject(b);
    };
    auto label = [&](RECT t, UINT format) { DrawTextW(dc, text, -1, &t, format | DT_NOPREFIX); };
    if (kind == u"Button") {
      const LONG_PTR type = style & 0x0F;
      if (type == BS_OWNERDRAW) {
        InvalidateRect(c, nullptr, FALSE);
        UpdateWindow(c);
        HDC src = GetDC(c);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, SRCCOPY);
        ReleaseDC(c, src);
      } else if (type == BS_GROUPBOX) {
        frame({r.left, r.top + 6, r.right, r.bottom}, RGB(160, 160, 160));
        SIZE ext{};
        GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &ext);
        fill({r.left + 6, r.top, r.left + 10 + ext.cx, r.top + ext.cy}, RGB(240, 240, 240));
        label({r.left + 8, r.top, r.right, r.top + ext.cy}, DT_LEFT | DT_TOP | DT_SINGLELINE);
      } else if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
                 type == BS_RADIOBUTTON) {
        const bool checked = SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
        const int cy = (r.top + r.bottom) / 2;
        const RECT box{r.left, cy - 6, r.left + 12, cy + 6};
        fill(box, RGB(255, 255, 255));
        frame(box, RGB(80, 80, 80));
        if (checked) fill({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, RGB(0, 0, 0));
        label({r.left + 16, r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      } else {
        fill(r, RGB(225, 225, 225));
        frame(r, RGB(120, 120, 120));
        label(r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
    } else if (kind == u"Static") {
      if ((style & 0x1F) == SS_ETCHEDHORZ) frame({r.left, r.top, r.right, r.top + 1}, RGB(160, 160, 160));
      else label(r, DT_LEFT | DT_TOP | DT_WORDBREAK);
    } else if (kind == u"Edit") {
      fill(r, enabled ? RGB(255, 255, 255) : RGB(240, 240, 240));
      frame(r, RGB(120, 120, 120));
      label({r.left + 3, r.top, r.right - 2, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else if (kind == u"ComboBox") {
      const LRESULT sel = SendMessageW(c, CB_GETCURSEL, 0, 0);
      text[0] = 0;
      if (sel >= 0 && SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) < 255)
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
      const LRESULT height = SendMessageW(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
      const RECT field{r.left, r.top, r.right, r.top + static_cast<int>(height > 0 && height < 40 ? height + 6 : 20)};
      fill(field, enabled ? RGB(255, 255, 255) : RGB(240, 240, 240));
      frame(field, RGB(120, 120, 120));
      label({field.left + 3, field.top, field.right - 14, field.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      const int ax = field.right - 9, ay = (field.top + field.bottom) / 2 - 2;
      const POINT arrow[3] = {{ax - 4, ay}, {ax + 4, ay}, {ax, ay + 4}};
      HBRUSH b = CreateSolidBrush(RGB(60, 60, 60));
      HGDIOBJ old = SelectObject(dc, b);
      Polygon(dc, arrow, 3);
      SelectObject(dc, old);
      DeleteObject(b);
    } else {
      frame(r, RGB(160, 160, 160));
    }
  }

  HWND sheet_;
  std::function<void(HWND)> dialogScript_;
  int index_[kPageCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  HWND page_[kPageCount] = {};
};

// Writes the pictures of the pages that are there into DIR; false when one
// cannot be written.
bool SavePages(SheetPages& pages, const std::string& dir, std::vector<std::string>* shown) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = true;
  for (int i = 0; i < kPageCount; ++i) {
    if (!pages.Page(i)) continue;
    const std::string path = dir + "/" + kPageNames[i] + ".png";
    if (pages.SavePage(i, path)) shown->push_back("picture: " + path);
    else std::fprintf(stderr, "zemra sheet: cannot write %s\n", path.c_str()), ok = false;
  }
  return ok;
}

// The printer's property sheet through its driver's user interface (the
// configuration file the spooler names, loaded by that full path).
int RunPrinterSheet(HANDLE printer, const std::u16string& name, const std::string& pngDir,
                    const std::vector<std::pair<const DialogSetting*, std::string>>& sets) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  std::u16string config;
  if (needed && GetPrinterDriverW(printer, nullptr, 3, info.data(), needed, &needed)) {
    const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
    if (di->pConfigFile) config = di->pConfigFile;
  }
  HMODULE ui = config.find_first_of(u"/\\") != std::u16string::npos ? LoadLibraryW(config.c_str()) : nullptr;
  auto sheets = ui ? reinterpret_cast<PFN_DrvDevicePropertySheets>(GetProcAddress(ui, "DrvDevicePropertySheets"))
                   : nullptr;
  if (!sheets) {
    std::fprintf(stderr, "zemra sheet: the printer's driver has no printer property sheet\n");
    return 1;
  }
  int rc = 0;
  bool found = false, closed = false;
  std::vector<std::string> shown;
  plat::ui::ClearMessageBoxes();
  SheetPages* running = nullptr;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    // A dialog a printer page opened: its script acts in it.
    if (m.kind == plat::ui::ModalKind::Dialog && running && running->RunDialogScript(m.hwnd)) return;
    if (m.kind != plat::ui::ModalKind::PropertySheet || found) return;
    found = true;
    SheetPages pages(m.hwnd);
    if (!pages.PrinterComplete()) {
      std::fprintf(stderr, "zemra sheet: the printer sheet lacks the Configure or the Settings page\n");
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      rc = 1;
      return;
    }
    running = &pages;
    for (const auto& [setting, value] : sets)
      if (!pages.ApplyPrinter(*setting, value)) rc = 1;
    shown = pages.PrinterLines();
    pages.DialogLines(&shown);
    if (!pngDir.empty() && !SavePages(pages, pngDir, &shown)) rc = 1;
    closed = pages.PressOk();
    running = nullptr;
  });
  std::u16string printerName = name;
  DEVICEPROPERTYHEADER header{sizeof header, 0, printer, printerName.data()};
  DWORD result = 0;
  const LONG answer = CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&header), &result);
  plat::ui::OnModal({});
  for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  for (const auto& box : plat::ui::MessageBoxes())
    std::printf("message: %s: %s\n", plat::Utf16ToUtf8(box.caption).c_str(), plat::Utf16ToUtf8(box.text).c_str());
  if (!found || answer < 0) {
    std::fprintf(stderr, "zemra sheet: the printer's driver showed no printer property sheet\n");
    rc = 1;
  } else if (rc == 0 && !closed) {
    std::fprintf(stderr, "zemra sheet: a page refused to close the sheet; cancelled\n");
    rc = 1;
  }
  // The driver's user interface stays loaded for the rest of the process,
  // as the spooler keeps it: its sheets keep process-wide state that an
  // unload would strand.
  return rc;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') return Usage();
  const std::string printerName = args[0];
  std::vector<std::pair<const Setting*, std::string>> sets;
  std::vector<std::pair<const DialogSetting*, std::string>> printerSets;
  std::string pngDir;
  bool printerPages = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--printer-pages") {
      printerPages = true;
    } else if (args[i] == "--set") {
      if (i + 1 >= args.size()) return BadArguments("sheet", "--set needs KEY=VALUE");
      const std::string& kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return BadArguments("sheet", "--set takes KEY=VALUE, not '" + kv + "'");
      if (const DialogSetting* p = FindPrinterSetting(kv.substr(0, eq))) {
        printerSets.emplace_back(p, kv.substr(eq + 1));
        continue;
      }
      const Setting* s = FindSetting(kv.substr(0, eq));
      if (!s) {
        std::fprintf(stderr, "zemra sheet: no page control edits %s; the pages edit:", kv.substr(0, eq).c_str());
        for (const Setting& k : kSettings) std::fprintf(stderr, " %s", k.key);
        std::fprintf(stderr, "; the printer pages edit:");
        for (const DialogSetting& k : kPrinterSettings) std::fprintf(stderr, " %s", k.key);
        std::fprintf(stderr, "\n");
        return 2;
      }
      sets.emplace_back(s, kv.substr(eq + 1));
    } else if (args[i] == "--png") {
      if (i + 1 >= args.size()) return BadArguments("sheet", "--png needs a folder");
      pngDir = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return BadArguments("sheet", "unknown option '" + args[i] + "'");
    } else {
      return Usage();
    }
  }
  if (printerPages && !sets.empty()) {
    std::fprintf(stderr, "zemra sheet: %s is a document page setting; the printer pages edit:", sets[0].first->key);
    for (const DialogSetting& k : kPrinterSettings) std::fprintf(stderr, " %s", k.key);
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (!printerPages && !printerSets.empty()) {
    std::fprintf(stderr, "zemra sheet: %s is a printer page setting: add --printer-pages\n", printerSets[0].first->key);
    return 2;
  }
  const std::u16string name = plat::Utf8ToUtf16(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, nullptr)) {
    std::fprintf(stderr, "zemra sheet: %s\n", zemra::OpenPrinterFailure(printerName, GetLastError()).c_str());
    return 1;
  }
  if (printerPages) {
    // The printer sheet stores printer data: it opens the printer to
    // administer it when the user may, as the spooler's printer properties
    // do, and runs read-only otherwise.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE full = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &full, &admin) && full) {
      ClosePrinter(printer);
      printer = full;
    }
    const int r = RunPrinterSheet(printer, name, pngDir, printerSets);
    ClosePrinter(printer);
    return r;
  }
  // The driver's size of its DEVMODE, then the sheet with a prompt.
  const LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name.c_str()), nullptr, nullptr, 0);
  if (size <= 0) {
    std::fprintf(stderr, "zemra sheet: the printer's driver answers no document settings\n");
    ClosePrinter(printer);
    return 1;
  }
  std::vector<BYTE> out(static_cast<size_t>(size));
  int rc = 0;
  bool found = false, applied = false, closed = false;
  std::vector<std::string> shown;
  plat::ui::ClearMessageBoxes();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    // Message boxes keep their default answer; the sheet is the user's work.
    if (m.kind != plat::ui::ModalKind::PropertySheet || found) return;
    found = true;
    SheetPages pages(m.hwnd);
    if (!pages.Complete()) {
      std::fprintf(stderr, "zemra sheet: the sheet lacks the Basic or the Layout page\n");
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      rc = 1;
      return;
    }
    applied = true;
    for (const auto& [setting, value] : sets) {
      std::string why;
      if (!pages.Apply(*setting, value, &why)) {
        std::fprintf(stderr, "zemra sheet: %s\n", why.c_str());
        rc = 1;
      }
    }
    for (const Setting& s : kSettings)
      if (pages.Offered(s)) shown.push_back(std::string(s.key) + "=" + pages.Shown(s));
    if (!pngDir.empty() && !SavePages(pages, pngDir, &shown)) rc = 1;
    closed = pages.PressOk();
  });
  const LONG answer = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name.c_str()),
                                          reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
  plat::ui::OnModal({});
  for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  for (const auto& box : plat::ui::MessageBoxes())
    std::printf("message: %s: %s\n", plat::Utf16ToUtf8(box.caption).c_str(), plat::Utf16ToUtf8(box.text).c_str());
  if (!found) {
    std::fprintf(stderr, "zemra sheet: the printer's driver showed no property sheet\n");
    rc = 1;
  } else if (applied && !closed) {
    std::fprintf(stderr, "zemra sheet: a page refused to close the sheet (an entry is out of range); cancelled\n");
    rc = 1;
  } else if (applied && answer != IDOK) {
    std::fprintf(stderr, "zemra sheet: the sheet did not end with OK (%ld)\n", static_cast<long>(answer));
    rc = 1;
  }
  ClosePrinter(printer);
  return rc;
}

Command cmd("sheet", "run a printer's document property pages (or its printer pages) headless", kHelp, Run);

}  // namespace

bool RunDocumentSheet(HANDLE printer, const std::u16string& name, std::vector<BYTE>* dm,
                      const std::vector<SheetChoice>& choices, SheetOutcome* out) {
  *out = SheetOutcome{};
  std::vector<BYTE> result(dm->size());
  bool closed = false;
  plat::ui::ClearMessageBoxes();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    // Message boxes keep their default answer, as in zemra sheet.
    if (m.kind != plat::ui::ModalKind::PropertySheet || out->shown) return;
    out->shown = true;
    SheetPages pages(m.hwnd);
    if (!pages.Complete()) {
      out->refused.push_back("the sheet lacks the Basic or the Layout page");
      SendMessageW(m.hwnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      return;
    }
    for (const SheetChoice& c : choices) {
      const Setting* s = FindSetting(c.key);
      std::string value = c.value, why;
      if (!s) {
        why = "no page control edits " + c.key;
      } else if (c.byValue) {
        std::string offers;
        char* end = nullptr;
        const long number = std::strtol(c.value.c_str(), &end, 10);
        value = *end ? std::string() : pages.KeyOfValue(*s, number, &offers);
        if (value.empty()) why = c.key + " offers no option of the value " + c.value + "; it offers: " + offers;
      }
      if (why.empty()) pages.Apply(*s, value, &why);
      if (!why.empty()) out->refused.push_back(why);
    }
    closed = pages.PressOk();
  });
  std::u16string printerName = name;
  const LONG answer = DocumentPropertiesW(nullptr, printer, printerName.data(), reinterpret_cast<DEVMODEW*>(result.data()),
                                          reinterpret_cast<DEVMODEW*>(dm->data()),
                                          DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  plat::ui::OnModal({});
  for (const auto& box : plat::ui::MessageBoxes()) {
    out->messages.push_back(plat::Utf16ToUtf8(box.caption) + ": " + plat::Utf16ToUtf8(box.text));
    // A warning or a stop is the pages refusing what was chosen.
    const UINT icon = box.type & MB_ICONMASK;
    if (icon == MB_ICONWARNING || icon == MB_ICONERROR) out->conflict = true;
  }
  plat::ui::ClearMessageBoxes();
  if (!out->shown || !closed || answer != IDOK) return false;
  *dm = std::move(result);
  return true;
}
}  // namespace zemra
