// zemra sheet: the document property sheet of a printer, as its driver shows
// it (DocumentPropertiesW with a prompt: the PostScript driver host's sheet
// with the UI plug-in's pages, or the fax driver's own sheet), run headless;
// with --printer-pages the printer's property sheet instead (the driver's
// DrvDevicePropertySheets through the common property-sheet UI: the
// Configure and Settings pages), whose OK stores the printer's device
// settings. Each --set is applied through the page's control as a user
// would (so the constraint rules and the hints run), the resulting settings
// are printed as the pages show them, with the hints and the stop icons'
// tips of each page and every message the pages showed, and with --png each
// page is drawn, preview included. With --dialog a page's dialog is opened
// as its button opens it, driven by the --set values and closed with OK (or
// Cancel). The sheet is closed with OK; the printer's stored document
// settings are left alone.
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
#include "sheet_controls.h"
#include "sheet_run.h"
#include "value_text.h"

namespace zemra {
namespace {

using sheet::EntryKey;
using sheet::EntryText;
using sheet::IsOff;
using sheet::IsOn;

// The record's value follows its 32-bit size and its 32-byte key.
constexpr size_t kRecordValueAt = 36;

constexpr char kHelp[] =
    "usage: zemra sheet <printer> [--printer-pages] [--set KEY=VALUE]... [--png DIR]\n"
    "       zemra sheet <printer> [--printer-pages] --dialog CONTROL|EXPORT [--set KEY=VALUE]... [--cancel] [--png DIR]\n"
    "opens the printer's document property sheet headless, applies each setting through its\n"
    "control, prints what the pages show (with their hints and the stop icons' tips) and every\n"
    "message they showed, and closes it with OK\n"
    "  --printer-pages  the printer's own property sheet (Configure, Settings) instead\n"
    "  --set KEY=VALUE  a setting by the model's feature key (PaperSize=A3, Nup_op=4up, ...), or\n"
    "                   Preset=NAME to choose a preset; with --dialog, a control of the dialog\n"
    "                   by its id (1362=5, a button 1102=Press, a list view's row 1539=#1), a control\n"
    "                   of the dialog its button opens as BUTTON/CONTROL (1109/1002=7)\n"
    "  --dialog X       opens the dialog a page's control X opens (its id, 1124, or the dialog\n"
    "                   procedure's export name, NupStyleDlgProc), sets it and presses OK\n"
    "  --cancel         ends the dialog with Cancel instead\n"
    "  --png DIR        draw each page with its preview (and the dialog) as a PNG in DIR\n"
    "example: zemra sheet p1 --set Nup=On --set Nup_op=4up --png pages/\n"
    "         zemra sheet p1 --dialog NupStyleDlgProc --png pages/\n";

int Usage() { return zemra::Usage("sheet"); }

// Named: a list whose entries are chosen and shown by their text (the
// preset bar's list of presets).
enum class Kind { Combo, Check, Radio, Edit, Named };

// The settings the pages edit, by the model's feature keys, with the page
// (0 Basic, 1 Layout, 3 Finishing, 4 Quality, 5 Cover Page, 6 Stamp/Composition, 9 Fax) and control that edit them. A radio setting names its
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
    {"PerPageSetting", 5, Kind::Check, 1159, {}, {}},
    {"Watermark", 6, Kind::Check, 1208, {}, {}},
    {"HeaderFooter", 6, Kind::Check, 1202, {}, {}},
    {"DateTime", 6, Kind::Check, 2113, {}, {}},
    {"PageNumber", 6, Kind::Check, 2114, {}, {}},
    {"CopyProtect", 6, Kind::Check, 1164, {}, {}},
    {"Ovl_Pages", 6, Kind::Combo, 1272, {}, {}},
    {"Ovl_Placement", 6, Kind::Combo, 1275, {}, {}},
    // The fax sheet's FAX page, by the keys of its texts.
    {"FaxResolution", 9, Kind::Combo, 1931, {}, {}},
    {"FaxPrtRecFile", 9, Kind::Check, 1932, {}, {}},
    {"FaxTimerSend", 9, Kind::Check, 1933, {}, {}},
    {"FaxSendHour", 9, Kind::Edit, 1935, {}, {}},
    {"FaxSendMinute", 9, Kind::Edit, 1937, {}, {}},
    {"FaxSubAddress", 9, Kind::Check, 1942, {}, {}},
    {"FaxSubAddressText", 9, Kind::Edit, 1943, {}, {}},
    {"FaxSendID", 9, Kind::Check, 1944, {}, {}},
    {"FaxSendIDText", 9, Kind::Edit, 1945, {}, {}},
    {"FaxCoverSheet", 9, Kind::Check, 1946, {}, {}},
};
// The pages of the sheets by their template numbers, with the names of
// their pictures: the document pages of both drivers (the fax sheet's Fax,
// monochrome Quality and Version pages among them), and the printer sheets'
// Configure and Settings pages (the fax driver's templates 177 and 184).
struct PageKind {
  const char* name;
  std::initializer_list<int> templates;
};
const PageKind kPages[] = {{"basic", {100}},     {"layout", {101}},  {"other", {187}},        {"finishing", {110}},
                           {"quality", {105, 196}}, {"cover", {113}}, {"stamp", {104}},       {"configure", {156, 177}},
                           {"settings", {157, 184}}, {"fax", {171}},  {"version", {106}},     {"initialize", {161}},
                           {"mytab", {800}}};
constexpr int kPageCount = static_cast<int>(sizeof kPages / sizeof kPages[0]);
constexpr int kBasicSlot = 0, kLayoutSlot = 1, kOtherSlot = 2, kFinishingSlot = 3, kQualitySlot = 4, kCoverSlot = 5,
              kStampSlot = 6, kConfigureSlot = 7, kSettingsSlot = 8;
int PageSlot(LONG_PTR id) {
  for (int i = 0; i < kPageCount; ++i)
    for (int t : kPages[i].templates)
      if (t == id) return i;
  return -1;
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

// The dialogs the pages open, by the export name of their procedure: the
// page and the control that opens each (a button; for the user-defined paper
// size, the document size list's custom size entry).
struct DialogOpener {
  const char* exportName;
  int page;
  int control;
  // The page keeps the button hidden: its command is sent as a click would.
  bool hiddenButton = false;
};
constexpr DialogOpener kDialogOpeners[] = {
    {"UserPaperDlgProc", kBasicSlot, 1000},           {"MediaTypeAutoDlgProc", kBasicSlot, 1898},
    {"MediaTypeDlgProc", kBasicSlot, 1287},           {"UserSettingsDlgProc", kBasicSlot, 1285},
    {"UserAuthenticDlgProc", kBasicSlot, 2170},       {"SaveEasySetDlgProc", kBasicSlot, 1133},
    {"EditEasySetDlgProc", kBasicSlot, 1134},         {"NupStyleDlgProc", kLayoutSlot, 1124},
    {"BookletStyleDlgProc", kLayoutSlot, 1128},       {"BindShiftDlgProc", kLayoutSlot, 1052},
    {"ImageShiftDlgProc", kLayoutSlot, 1212},         {"PrintPositionDlgProc", kLayoutSlot, 1204},
    {"TabImageShiftDlgProc", kLayoutSlot, 2307},      {"PerfectBindingDlgProc", kFinishingSlot, 2305},
    {"ColorAdjustDlgProc", kQualitySlot, 1295},       {"FontSettingDlgProc", kQualitySlot, 1301},
    {"IcmSettingDlgProc", kQualitySlot, 1007, true},  {"ColorSettingDlgProc", kQualitySlot, 1007, true},
    {"PerPageSettingDlgProc", kCoverSlot, 1215},      {"WatermarkDlgProc", kStampSlot, 1255},
    {"HeaderFooterDlgProc", kStampSlot, 1162},        {"NumberingDlgProc", kStampSlot, 2339},
    {"DateTimePageEditDlgProc", kStampSlot, 2115},    {"CopyProtectDlgProc", kStampSlot, 1166},
    {"CopyProtectEditDlgProc", kStampSlot, 1166},     {"CopyProtectDrvEditDlgProc", kStampSlot, 1166},
    {"CopySecurityDlgProc", kStampSlot, 1166},        {"OverlayInfoDlgProc", kStampSlot, 1279},
    {"DevOverlayInfoDlgProc", kStampSlot, 1279},      {"VersionInfoDlgProc", kOtherSlot, 1865},
    {"MyTabManagementDlgProc", kSettingsSlot, 860},   {"CustomPaperDlgProc", kSettingsSlot, 1232},
    {"AcquisitionSettingDlgProc", kConfigureSlot, 1858}, {"ConsumablesDlgProc", kConfigureSlot, 1101},
};

// What --dialog names: a control of a page, or an opener of the table.
struct DialogTarget {
  std::string name;  // for the picture's file name
  int page = -1;     // -1: the first page that has the control
  int control = 0;
  bool hiddenButton = false;
};
bool ParseDialogTarget(const std::string& text, DialogTarget* t) {
  t->name = text;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 6) {
    t->control = std::stoi(text);
    return t->control > 0;
  }
  for (const DialogOpener& o : kDialogOpeners)
    if (strcasecmp(o.exportName, text.c_str()) == 0) {
      t->name = o.exportName;
      t->page = o.page;
      t->control = o.control;
      t->hiddenButton = o.hiddenButton;
      return true;
    }
  return false;
}

bool IsClass(HWND w, const char16_t* name) {
  WCHAR cls[64] = {};
  GetClassNameW(w, cls, 64);
  return plat::WEqualNoCase(cls, name);
}

// The pages of a running sheet, found by their template numbers.
class SheetPages {
 public:
  explicit SheetPages(HWND sheet) : sheet_(sheet) {
    // Every page is created (and initialised) when it is first shown.
    for (int i = 0; i < 32 && PropSheet_IndexToPage(sheet_, i); ++i) {
      SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
      Pump();
      HWND page = PropSheet_GetCurrentPageHwnd(sheet_);
      const LONG_PTR id = TemplateOf(page);
      if (const int slot = PageSlot(id); slot >= 0 && !page_[slot]) index_[slot] = i, page_[slot] = page;
    }
    if (index_[kBasicSlot] >= 0) Show(kBasicSlot);
  }

  bool Complete() const { return page_[kBasicSlot] && page_[kLayoutSlot]; }
  bool PrinterComplete() const { return page_[kConfigureSlot] && page_[kSettingsSlot]; }

  static void Pump() { plat::ui::Pump(); }

  void Show(int page) {
    // Choosing the page in front again would make it check what it holds
    // as if the user left it, between two settings of the same page.
    if (index_[page] < 0 || PropSheet_GetCurrentPageHwnd(sheet_) == page_[page]) return;
    SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(index_[page]), 0);
    Pump();
  }
  HWND Page(int page) { return page_[page]; }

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
        if (!IsClass(c, u"Button") || (GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK) != BS_AUTOCHECKBOX ||
            !IsWindowVisible(c))
          continue;
        WCHAR text[128] = {};
        GetWindowTextW(c, text, 128);
        lines.push_back(plat::Utf16ToUtf8(text) + "=" + sheet::ShownValue(c));
      }
    }
    return lines;
  }

  // The hints and the stop icons' tips of every page, after its activation.
  std::vector<std::string> TipLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kPageCount; ++i) {
      if (!page_[i]) continue;
      Show(i);
      const std::vector<std::string> tips = sheet::TipLines(page_[i], kPages[i].name);
      lines.insert(lines.end(), tips.begin(), tips.end());
    }
    return lines;
  }

  // The dialog a page's control opens runs `script` (which ends it); false
  // when the control is not offered or no dialog opened. A list opens its
  // dialog by its last entry (the document size list's custom size).
  bool InDialog(int page, int control, const std::function<void(HWND)>& script, bool hiddenButton = false) {
    Show(page);
    HWND c = Page(page) ? GetDlgItem(Page(page), control) : nullptr;
    if (!c || (!hiddenButton && (!IsWindowEnabled(c) || !IsWindowVisible(c)))) return false;
    bool opened = false;
    dialogScript_ = [&](HWND d) {
      opened = true;
      script(d);
    };
    if (hiddenButton) {
      SendMessageW(Page(page), WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    } else if (IsClass(c, u"ComboBox")) {
      const LRESULT n = SendMessageW(c, CB_GETCOUNT, 0, 0);
      if (n > 0) plat::ui::Pick(c, static_cast<int>(n - 1));
    } else {
      plat::ui::Click(c);
    }
    Pump();
    dialogScript_ = nullptr;
    return opened;
  }
  // Run by the sheet's modal hook for a dialog that a page opens, and for
  // the dialogs that dialog's buttons open while its script runs: the
  // script given for that button, else the dialog is left with Cancel.
  bool RunDialogScript(HWND dialog) {
    if (subScript_) {
      const std::function<void(HWND)> script = std::move(subScript_);
      subScript_ = nullptr;
      script(dialog);
      return true;
    }
    if (inScript_) {
      EndDialog(dialog, IDCANCEL);
      return true;
    }
    if (!dialogScript_) return false;
    inScript_ = true;
    dialogScript_(dialog);
    inScript_ = false;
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
      usable = SetDialogSetting(d, s, value);
      plat::ui::Click(GetDlgItem(d, usable ? IDOK : IDCANCEL));
    });
    if (!opened) {
      std::fprintf(stderr, "zemra sheet: %s cannot be changed here (its dialog is not offered)\n", s.key);
      return false;
    }
    return usable;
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
          const std::string shown = sheet::ShownValue(c);
          found.push_back(std::string(s.key) + "=" + (s.inverted ? (IsOn(shown) ? "Off" : "On") : shown));
        }
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      });
      lines->insert(lines->end(), found.begin(), found.end());
    }
  }

  // Opens the dialog TARGET names, sets the values of SETS in it, prints what
  // it shows, draws it into PNG and ends it with OK, or Cancel when CANCEL
  // is set or a value was refused; false when it could not be opened, took
  // no value or refused to end with OK.
  bool RunDialog(const DialogTarget& target, const std::vector<std::pair<std::string, std::string>>& sets,
                 const std::string& png, bool cancel, std::vector<std::string>* shown) {
    int page = target.page;
    for (int i = 0; i < kPageCount && page < 0; ++i)
      if (HWND p = page_[i]; p && GetDlgItem(p, target.control)) page = i;
    if (page < 0 || !page_[page]) {
      std::fprintf(stderr, "zemra sheet: no page of the sheet has the control %s\n", target.name.c_str());
      return false;
    }
    Show(page);
    if (HWND c = GetDlgItem(page_[page], target.control); c && IsWindowVisible(c) && !IsWindowEnabled(c)) {
      std::fprintf(stderr,
                   "zemra sheet: control %d of the %s page is disabled; turn on the setting it belongs to "
                   "with --set first\n",
                   target.control, kPages[page].name);
      return false;
    }
    bool ok = true;
    const bool opened = InDialog(page, target.control, [&](HWND d) {
      for (size_t i = 0; i < sets.size();) {
        const std::string& key = sets[i].first;
        const size_t slash = key.find('/');
        if (slash == std::string::npos) {
          ok = ApplyToDialog(d, key, sets[i].second) && ok;
          ++i;
          continue;
        }
        // BUTTON/CONTROL: the settings of the dialog a button opens, made
        // in one opening of it.
        const std::string button = key.substr(0, slash + 1);
        std::vector<std::pair<std::string, std::string>> inner;
        for (; i < sets.size() && sets[i].first.compare(0, button.size(), button) == 0; ++i)
          inner.emplace_back(sets[i].first.substr(button.size()), sets[i].second);
        ok = InSubDialog(d, key.substr(0, slash), inner, png.empty() ? png : png + "/dialog-" + target.name + "-" +
                                                                          key.substr(0, slash) + ".png",
                         shown) &&
             ok;
      }
      WCHAR title[128] = {};
      GetWindowTextW(d, title, 128);
      shown->push_back("dialog: " + plat::Utf16ToUtf8(title));
      for (HWND parent : {d, FrontPage(d)})
        for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
          const int id = GetDlgCtrlID(c);
          if (id <= 0 || id == IDOK || id == IDCANCEL || !IsWindowVisible(c) || !IsValueControl(c)) continue;
          shown->push_back("dialog " + std::to_string(id) + "=" + sheet::ShownValue(c, sheet::Entries::Texts));
        }
      const std::vector<std::string> tips = sheet::TipLines(d, "dialog");
      shown->insert(shown->end(), tips.begin(), tips.end());
      if (!png.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(png, ec);
        const std::string path = png + "/dialog-" + target.name + ".png";
        if (sheet::SaveWindowPicture(d, path)) shown->push_back("picture: " + path);
        else std::fprintf(stderr, "zemra sheet: cannot write %s\n", path.c_str()), ok = false;
      }
      if (ok && !cancel) {
        EndWith(d, IDOK);
        if (!plat::ui::DialogEnded(d, nullptr)) {
          std::fprintf(stderr, "zemra sheet: the dialog refused to close with OK; cancelled\n");
          ok = false;
        }
      }
      if (!plat::ui::DialogEnded(d, nullptr)) EndWith(d, IDCANCEL);
      if (!plat::ui::DialogEnded(d, nullptr)) EndDialog(d, IDCANCEL);
    }, target.hiddenButton);
    if (!opened) {
      std::fprintf(stderr, "zemra sheet: %s opened no dialog (the control is not offered or finds no dialog)\n",
                   target.name.c_str());
      return false;
    }
    return ok;
  }

  // Presses BUTTON of dialog D, sets SETS in the dialog it opens, prints what
  // that dialog shows, draws it into PNG (a file; none when empty) and ends
  // it with OK; false when the button is not offered, opens no dialog, a
  // value is refused or the dialog refuses OK (it is then cancelled).
  bool InSubDialog(HWND d, const std::string& button, const std::vector<std::pair<std::string, std::string>>& sets,
                   const std::string& png, std::vector<std::string>* shown) {
    HWND b = button.size() < 6 ? GetDlgItem(d, std::stoi(button)) : nullptr;
    // A button of the page the dialog shows in front (a tab's page).
    if (HWND page = !b && button.size() < 6 ? FrontPage(d) : nullptr) b = GetDlgItem(page, std::stoi(button));
    if (!b || !IsWindowVisible(b) || !IsWindowEnabled(b)) {
      std::fprintf(stderr, "zemra sheet: the dialog's button %s is not offered or disabled\n", button.c_str());
      return false;
    }
    bool opened = false, ok = true;
    subScript_ = [&](HWND sub) {
      opened = true;
      for (const auto& [key, value] : sets) ok = ApplyToDialog(sub, key, value) && ok;
      WCHAR title[128] = {};
      GetWindowTextW(sub, title, 128);
      shown->push_back("dialog " + button + ": " + plat::Utf16ToUtf8(title));
      for (HWND c = GetWindow(sub, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        if (id <= 0 || id == IDOK || id == IDCANCEL || !IsWindowVisible(c) || !IsValueControl(c)) continue;
        shown->push_back("dialog " + button + "/" + std::to_string(id) + "=" +
                         sheet::ShownValue(c, sheet::Entries::Texts));
      }
      if (!png.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(png).parent_path(), ec);
        if (sheet::SaveWindowPicture(sub, png)) shown->push_back("picture: " + png);
        else std::fprintf(stderr, "zemra sheet: cannot write %s\n", png.c_str()), ok = false;
      }
      if (ok) {
        EndWith(sub, IDOK);
        if (!plat::ui::DialogEnded(sub, nullptr)) {
          std::fprintf(stderr, "zemra sheet: the dialog of button %s refused to close with OK; cancelled\n",
                       button.c_str());
          ok = false;
        }
      }
      if (!plat::ui::DialogEnded(sub, nullptr)) EndWith(sub, IDCANCEL);
      if (!plat::ui::DialogEnded(sub, nullptr)) EndDialog(sub, IDCANCEL);
    };
    plat::ui::Click(b);
    Pump();
    subScript_ = nullptr;
    if (!opened) {
      std::fprintf(stderr, "zemra sheet: the dialog's button %s opened no dialog\n", button.c_str());
      return false;
    }
    return ok;
  }

  // Applies one setting through its page's control; false with the reason in
  // *WHY when the control or the value does not exist or cannot be used.
  bool Apply(const Setting& s, const std::string& value, std::string* why) {
    Show(s.page);
    HWND page = Page(s.page);
    switch (s.kind) {
      case Kind::Named: {
        HWND control = GetDlgItem(page, s.control);
        if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control)) {
          *why = std::string(s.key) + " cannot be changed here (its control is not offered or disabled)";
          return false;
        }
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
      case Kind::Check:
        if (!IsOn(value) && !IsOff(value)) {
          *why = std::string(s.key) + " takes On or Off, not " + value;
          return false;
        }
        return sheet::SetControl(GetDlgItem(page, s.control), s.key, value, why);
      case Kind::Combo:
        return sheet::SetControl(GetDlgItem(page, s.control), s.key, value, why);
      case Kind::Edit: {
        HWND control = GetDlgItem(page, s.control);
        if (!sheet::SetControl(control, s.key, value, why)) return false;
        // The page checks the entry when the focus leaves it.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(s.control, EN_KILLFOCUS), reinterpret_cast<LPARAM>(control));
        Pump();
        return true;
      }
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
    switch (s.kind) {
      case Kind::Named: {
        HWND control = GetDlgItem(page, s.control);
        const LRESULT sel = SendMessageW(control, CB_GETCURSEL, 0, 0);
        return sel < 0 ? "(none)" : EntryText(control, sel);
      }
      case Kind::Radio:
        for (int i = 0; i < 2; ++i)
          if (SendDlgItemMessageW(page, s.buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return s.options[i];
        return "(none)";
      default:
        return sheet::ShownValue(GetDlgItem(page, s.control));
    }
  }

  bool Offered(const Setting& s) {
    HWND page = Page(s.page);
    HWND c = page ? GetDlgItem(page, s.kind == Kind::Radio ? s.buttons[0] : s.control) : nullptr;
    return c && (GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE);
  }

  // Draws a page as a person would see it, its controls painted by the
  // window system and its owner-drawn ones by the page.
  bool SavePage(int index, const std::string& path) {
    Show(index);
    return sheet::SaveWindowPicture(Page(index), path);
  }

  // Presses OK: false when a page refuses to be left (the sheet is then
  // cancelled).
  bool PressOk() {
    SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_OK, 0);
    Pump();
    if (!IsWindow(sheet_) || PropSheet_GetCurrentPageHwnd(sheet_) == nullptr) return true;
    Cancel();
    return false;
  }
  void Cancel() {
    SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    Pump();
  }

 private:
  // A page's template number: the resource number of the template its
  // page structure names (the page keeps the structure as its user data),
  // else the page's window id.
  static LONG_PTR TemplateOf(HWND page) {
    if (!page) return 0;
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtrW(page, DWLP_USER));
    if (psp && !(psp->dwFlags & PSP_DLGINDIRECT) && psp->pszTemplate && IS_INTRESOURCE(psp->pszTemplate))
      return static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(psp->pszTemplate));
    return GetWindowLongPtrW(page, GWLP_ID);
  }

  static bool IsValueControl(HWND c) {
    if (IsClass(c, u"ComboBox") || IsClass(c, u"Edit") || IsClass(c, u"ListBox") || IsClass(c, u"SysListView32"))
      return true;
    if (!IsClass(c, u"Button")) return false;
    const LONG_PTR type = GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
           type == BS_3STATE || type == BS_AUTO3STATE;
  }

  // Presses a dialog's button (or sends its command when it has none).
  static void EndWith(HWND d, int id) {
    if (HWND b = GetDlgItem(d, id); b && IsWindowEnabled(b)) plat::ui::Click(b);
    else SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
    Pump();
  }

  static bool SetDialogSetting(HWND d, const DialogSetting& s, const std::string& value) {
    if (s.text) plat::ui::Click(GetDlgItem(d, 1855));
    const std::string v = s.inverted ? (IsOn(value) ? "Off" : "On") : value;
    return sheet::SetControl(GetDlgItem(d, s.control), s.key, v);
  }

  // One --set of a dialog: KEY is a control id of the dialog or a printer
  // dialog's setting.
  // The visible child dialog of a dialog (the page of its tab in front), or
  // null.
  static HWND FrontPage(HWND d) {
    for (HWND w = GetWindow(d, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (IsClass(w, u"#32770") && IsWindowVisible(w)) return w;
    return nullptr;
  }

  bool ApplyToDialog(HWND d, const std::string& key, const std::string& value) {
    if (const DialogSetting* p = FindPrinterSetting(key)) return SetDialogSetting(d, *p, value);
    const int id = key.size() < 6 ? std::stoi(key) : 0;
    HWND c = id ? GetDlgItem(d, id) : nullptr;
    // A control of the page the dialog shows in front (a tab's page).
    if (HWND page = id && !c ? FrontPage(d) : nullptr) c = GetDlgItem(page, id);
    if (!c) {
      std::fprintf(stderr, "zemra sheet: the dialog has no control %s\n", key.c_str());
      return false;
    }
    return sheet::SetControl(c, key, value, nullptr, sheet::Entries::Texts);
  }

  HWND sheet_;
  std::function<void(HWND)> dialogScript_;
  std::function<void(HWND)> subScript_;  // for the dialog the next button opens
  bool inScript_ = false;
  int index_[kPageCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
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
    const std::string path = dir + "/" + kPages[i].name + ".png";
    if (pages.SavePage(i, path)) shown->push_back("picture: " + path);
    else std::fprintf(stderr, "zemra sheet: cannot write %s\n", path.c_str()), ok = false;
  }
  return ok;
}

struct Options {
  std::vector<std::pair<const Setting*, std::string>> sets;
  std::vector<std::pair<const DialogSetting*, std::string>> printerSets;
  std::vector<std::pair<std::string, std::string>> dialogSets;
  bool dialog = false;
  DialogTarget target;
  bool cancel = false;
  std::string pngDir;
  bool printerPages = false;
};

void PrintShown(const std::vector<std::string>& shown) {
  for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  for (const auto& box : plat::ui::MessageBoxes())
    std::printf("message: %s: %s\n", plat::Utf16ToUtf8(box.caption).c_str(), plat::Utf16ToUtf8(box.text).c_str());
}

// The printer's property sheet through its driver's user interface (the
// configuration file the spooler names, loaded by that full path).
int RunPrinterSheet(HANDLE printer, const std::u16string& name, const Options& o) {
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
      pages.Cancel();
      rc = 1;
      return;
    }
    running = &pages;
    for (const auto& [setting, value] : o.printerSets)
      if (!pages.ApplyPrinter(*setting, value)) rc = 1;
    if (rc == 0 && o.dialog && !pages.RunDialog(o.target, o.dialogSets, o.pngDir, o.cancel, &shown)) rc = 1;
    const std::vector<std::string> lines = pages.PrinterLines();
    shown.insert(shown.end(), lines.begin(), lines.end());
    if (!o.dialog) pages.DialogLines(&shown);
    const std::vector<std::string> tips = pages.TipLines();
    shown.insert(shown.end(), tips.begin(), tips.end());
    if (!o.pngDir.empty() && !SavePages(pages, o.pngDir, &shown)) rc = 1;
    // A value that was refused stores nothing: the sheet is cancelled.
    if (rc == 0) closed = pages.PressOk();
    else pages.Cancel();
    running = nullptr;
  });
  std::u16string printerName = name;
  DEVICEPROPERTYHEADER header{sizeof header, 0, printer, printerName.data()};
  DWORD result = 0;
  const LONG answer = CommonPropertySheetUIW(nullptr, sheets, reinterpret_cast<LPARAM>(&header), &result);
  plat::ui::OnModal({});
  PrintShown(shown);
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

// The printer's document property sheet through DocumentPropertiesW.
int RunDocumentSheetCommand(HANDLE printer, const std::u16string& name, const Options& o) {
  // The driver's size of its DEVMODE, then the sheet with a prompt.
  const LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name.c_str()), nullptr, nullptr, 0);
  if (size <= 0) {
    std::fprintf(stderr, "zemra sheet: the printer's driver answers no document settings\n");
    return 1;
  }
  std::vector<BYTE> out(static_cast<size_t>(size));
  int rc = 0;
  bool found = false, applied = false, closed = false;
  std::vector<std::string> shown;
  plat::ui::ClearMessageBoxes();
  SheetPages* running = nullptr;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    // Message boxes keep their default answer; a dialog a page opened runs
    // the dialog's script; the sheet is the user's work.
    if (m.kind == plat::ui::ModalKind::Dialog && running && running->RunDialogScript(m.hwnd)) return;
    if (m.kind != plat::ui::ModalKind::PropertySheet || found) return;
    found = true;
    SheetPages pages(m.hwnd);
    if (!pages.Complete()) {
      std::fprintf(stderr, "zemra sheet: the sheet lacks the Basic or the Layout page\n");
      pages.Cancel();
      rc = 1;
      return;
    }
    running = &pages;
    applied = true;
    for (const auto& [setting, value] : o.sets) {
      std::string why;
      if (!pages.Apply(*setting, value, &why)) {
        std::fprintf(stderr, "zemra sheet: %s\n", why.c_str());
        rc = 1;
      }
    }
    if (rc == 0 && o.dialog && !pages.RunDialog(o.target, o.dialogSets, o.pngDir, o.cancel, &shown)) rc = 1;
    // Each page is shown once more (its activation may move a setting the
    // rules refuse, as a user sees it when coming back to the page); then
    // the settings are read as the pages show them.
    const std::vector<std::string> tips = pages.TipLines();
    for (const Setting& s : kSettings)
      if (pages.Offered(s)) shown.push_back(std::string(s.key) + "=" + pages.Shown(s));
    shown.insert(shown.end(), tips.begin(), tips.end());
    if (!o.pngDir.empty() && !SavePages(pages, o.pngDir, &shown)) rc = 1;
    if (rc == 0) closed = pages.PressOk();
    else pages.Cancel();
    running = nullptr;
  });
  const LONG answer = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name.c_str()),
                                          reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
  plat::ui::OnModal({});
  PrintShown(shown);
  if (!found) {
    std::fprintf(stderr, "zemra sheet: the printer's driver showed no property sheet\n");
    rc = 1;
  } else if (applied && rc == 0 && !closed) {
    std::fprintf(stderr, "zemra sheet: a page refused to close the sheet (an entry is out of range); cancelled\n");
    rc = 1;
  } else if (applied && rc == 0 && answer != IDOK) {
    std::fprintf(stderr, "zemra sheet: the sheet did not end with OK (%ld)\n", static_cast<long>(answer));
    rc = 1;
  }
  return rc;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') return Usage();
  const std::string printerName = args[0];
  Options o;
  std::vector<std::pair<std::string, std::string>> raw;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--printer-pages") {
      o.printerPages = true;
    } else if (args[i] == "--cancel") {
      o.cancel = true;
    } else if (args[i] == "--set") {
      if (i + 1 >= args.size()) return BadArguments("sheet", "--set needs KEY=VALUE");
      const std::string& kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return BadArguments("sheet", "--set takes KEY=VALUE, not '" + kv + "'");
      raw.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (args[i] == "--dialog") {
      if (i + 1 >= args.size()) return BadArguments("sheet", "--dialog needs a control id or a dialog's export name");
      o.dialog = true;
      if (!ParseDialogTarget(args[++i], &o.target)) {
        std::string names;
        for (const DialogOpener& d : kDialogOpeners) names += std::string(" ") + d.exportName;
        return BadArguments("sheet", "--dialog takes a control id or one of:" + names + "; not '" + args[i] + "'");
      }
    } else if (args[i] == "--png") {
      if (i + 1 >= args.size()) return BadArguments("sheet", "--png needs a folder");
      o.pngDir = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return BadArguments("sheet", "unknown option '" + args[i] + "'");
    } else {
      return Usage();
    }
  }
  if (o.cancel && !o.dialog) return BadArguments("sheet", "--cancel ends a dialog: add --dialog");
  for (const auto& [key, value] : raw) {
    // With --dialog, a control id names a control of the dialog, and so does
    // the setting of a printer page's dialog when that is the dialog opened;
    // the pages' settings are made before the dialog opens.
    // A control of the dialog by its id, or of the dialog its button opens
    // as BUTTON/CONTROL.
    const size_t slash = key.find('/');
    auto digits = [](const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; };
    const bool number = slash == std::string::npos ? digits(key) : digits(key.substr(0, slash)) && digits(key.substr(slash + 1));
    const DialogSetting* p = FindPrinterSetting(key);
    if (o.dialog && (number || (p && p->button == o.target.control))) {
      o.dialogSets.emplace_back(key, value);
      continue;
    }
    if (p) {
      o.printerSets.emplace_back(p, value);
      continue;
    }
    const Setting* s = FindSetting(key);
    if (!s) {
      std::fprintf(stderr, "zemra sheet: no page control edits %s; the pages edit:", key.c_str());
      for (const Setting& k : kSettings) std::fprintf(stderr, " %s", k.key);
      std::fprintf(stderr, "; the printer pages edit:");
      for (const DialogSetting& k : kPrinterSettings) std::fprintf(stderr, " %s", k.key);
      std::fprintf(stderr, "\n");
      return 2;
    }
    o.sets.emplace_back(s, value);
  }
  if (o.printerPages && !o.sets.empty()) {
    std::fprintf(stderr, "zemra sheet: %s is a document page setting; the printer pages edit:", o.sets[0].first->key);
    for (const DialogSetting& k : kPrinterSettings) std::fprintf(stderr, " %s", k.key);
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (!o.printerPages && !o.printerSets.empty()) {
    std::fprintf(stderr, "zemra sheet: %s is a printer page setting: add --printer-pages\n", o.printerSets[0].first->key);
    return 2;
  }
  const std::u16string name = plat::Utf8ToUtf16(printerName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, nullptr)) {
    std::fprintf(stderr, "zemra sheet: %s\n", zemra::OpenPrinterFailure(printerName, GetLastError()).c_str());
    return 1;
  }
  int r = 0;
  if (o.printerPages) {
    // The printer sheet stores printer data: it opens the printer to
    // administer it when the user may, as the spooler's printer properties
    // do, and runs read-only otherwise.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE full = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &full, &admin) && full) {
      ClosePrinter(printer);
      printer = full;
    }
    r = RunPrinterSheet(printer, name, o);
  } else {
    r = RunDocumentSheetCommand(printer, name, o);
  }
  ClosePrinter(printer);
  return r;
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
