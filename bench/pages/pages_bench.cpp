// Opening the document sheet of the sample printer (Basic and Layout pages:
// init with the preset bar's presets, activation, first paint of the
// preview; again on a sheet with a My Tab page, whose pages register their
// My Tab controls), the My Tab page with every group cloned, one paper-size
// change on the Basic page (reader, constraint pass, hint, preview redraw),
// one choice in the preset bar and the preset edit dialog opened on 20
// presets, the watermark dialog opened on three watermarks, the length,
// choice and media dialogs of the pages opened and cancelled. Users feel
// anything above 100 ms. The anchor is the constraint pass of the same change
// alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "constraints/constraints.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/copyprotect_dialogs.h"
#include "dialogs/device_overlay_dialogs.h"
#include "dialogs/length_dialogs.h"
#include "dialogs/media_type_dialogs.h"
#include "dialogs/overlay_dialogs.h"
#include "dialogs/stamp_dialogs.h"
#include "dialogs/watermark_dialog.h"
#include "dialogs/watermark_preview.h"
#include "dproc.h"
#include "files/preset_sheet.h"
#include "files/preset_store.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/fixed_tables.h"
#include "model/option_lists.h"
#include "files/mytab_files.h"
#include "mytab/mytab_context.h"
#include "mytab/mytab_host.h"
#include "pages/mytab_page.h"
#include "pages/page_frame.h"
#include "pages/pages.h"
#include "pages/preset_bar.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "plat/spooler.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "watermark_store.h"

namespace {

struct Sheet {
  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMCUIPPARAM cuip{};
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  DEVMODEW dm{};
  HWND window = nullptr;

  Sheet() {
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips, uips.pOEMDM = settings.get(), uips.pPublicDM = &dm;
    cuip.cbSize = sizeof cuip, cuip.pOEMDM = settings.get(), cuip.pPublicDM = &dm;
    const OEMUIPSPARAM* u = &uips;
    const OEMCUIPPARAM* c = &cuip;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &u, sizeof u);
    std::memcpy(doc.data() + sheet::kDocOemCuipParam, &c, sizeof c);
  }
  ~Sheet() {
    if (window) DestroyWindow(window);
  }

  void Pump() {
    MSG m;
    for (int guard = 0; guard < 10000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard)
      if (!PropSheet_IsDialogMessage(window, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
  }
  void PaintPreview() {
    HWND preview = GetDlgItem(PropSheet_GetCurrentPageHwnd(window), 1235);
    InvalidateRect(preview, nullptr, FALSE);
    UpdateWindow(preview);
  }
  // Every page initialised and activated once, the Basic page shown with its
  // preview painted.
  void Open() {
    PROPSHEETPAGEW pages[2] = {};
    for (int i = 0; i < 2; ++i) {
      pages[i].dwSize = sizeof pages[i];
      pages[i].hInstance = g_hDlgResInst;
      pages[i].pszTemplate = MAKEINTRESOURCEW(100 + i);
      pages[i].pfnDlgProc = i == 0 ? Prc_DocPaper1Proc : Prc_DocPaper2Proc;
      pages[i].lParam = reinterpret_cast<LPARAM>(doc.data());
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 2;
    h.ppsp = pages;
    window = reinterpret_cast<HWND>(PropertySheetW(&h));
    Pump();
    PostMessageW(window, PSM_SETCURSEL, 1, 0);
    Pump();
    PostMessageW(window, PSM_SETCURSEL, 0, 0);
    Pump();
    PaintPreview();
  }
  // One page alone: init, activation and its first paint (the preview's
  // too when the page has one).
  // A printer page gets a printer sheet's block that points to the
  // document block.
  void OpenOne(int templateId, DLGPROC proc, bool printerPage = false) {
    BYTE* param = doc.data();
    if (printerPage) {
      prn.assign(sheet::kPrnBlockBytes, 0);
      prn[0] = 1, prn[1] = 2;
      std::memcpy(prn.data() + sheet::kPrnDocBlock, &param, sizeof param);
      param = prn.data();
    }
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_hDlgResInst;
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = proc;
    page.lParam = reinterpret_cast<LPARAM>(param);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE;
    h.nPages = 1;
    h.ppsp = &page;
    window = reinterpret_cast<HWND>(PropertySheetW(&h));
    Pump();
    HWND shown = PropSheet_GetCurrentPageHwnd(window);
    InvalidateRect(shown, nullptr, TRUE);
    UpdateWindow(shown);
    if (GetDlgItem(shown, 1235)) PaintPreview();
  }
  std::vector<BYTE> prn;
  int IndexOfKey(HWND combo, const char* key) {
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      const auto* head = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, i, 0));
      if (head && std::strcmp(head->szKey, key) == 0) return static_cast<int>(i);
    }
    return -1;
  }
};

struct Library {
  Library() {
    const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
    AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  }
  ~Library() { DetachLibrary(); }
};

void BM_OpenSheet(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    Sheet s;
    s.Open();
    benchmark::DoNotOptimize(s.window);
  }
}
BENCHMARK(BM_OpenSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sheet when it has a My Tab page: each page also registers the
// rectangles of its My Tab controls.
void BM_OpenSheetWithMyTab(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    Sheet s;
    const INT32 present = 1;
    std::memcpy(s.doc.data() + sheet::kDocUiState + mytab::kUiPresent, &present, sizeof present);
    s.Open();
    benchmark::DoNotOptimize(s.window);
  }
}
BENCHMARK(BM_OpenSheetWithMyTab)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening one page alone, by its template: 106 the Version page, 187 the
// Other page, 110 the Finishing page, 105 the Quality page, 113 the Cover
// Page page, 104 the Stamp/Composition page, 161 the Initialize page, 157
// the printer sheet's Settings page and 156 its Configure page (no printer
// behind the sheet, so no device is asked).
void BM_OpenPage(benchmark::State& state) {
  Library library;
  const int templateId = static_cast<int>(state.range(0));
  const DLGPROC proc = templateId == 106   ? Prc_DocVersionProc
                       : templateId == 110 ? Prc_DocFinishingProc_T2
                       : templateId == 105 ? Prc_DocQualityProc
                       : templateId == 113 ? Prc_DocCoverPageProc_T2
                       : templateId == 104 ? Prc_DocWOProc
                       : templateId == 161 ? Prc_DocInitializeProc
                       : templateId == 157 ? Prc_PrnSettingsProc
                       : templateId == 156 ? Prc_PrnDeviceOptionProc
                                           : Prc_DocOtherProc;
  for (auto _ : state) {
    Sheet s;
    s.OpenOne(templateId, proc, templateId == 157 || templateId == 156);
    benchmark::DoNotOptimize(s.window);
  }
}
BENCHMARK(BM_OpenPage)->Arg(106)->Arg(187)->Arg(110)->Arg(105)->Arg(113)->Arg(104)->Arg(161)->Arg(157)->Arg(156)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaperSizeChange(benchmark::State& state) {
  Library library;
  Sheet s;
  s.Open();
  HWND combo = GetDlgItem(PropSheet_GetCurrentPageHwnd(s.window), 1000);
  const int a3 = s.IndexOfKey(combo, "A3"), a4 = s.IndexOfKey(combo, "A4");
  bool flip = false;
  for (auto _ : state) {
    plat::ui::Pick(combo, (flip = !flip) ? a3 : a4);
    s.Pump();
    s.PaintPreview();
  }
}
BENCHMARK(BM_PaperSizeChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the My Tab page alone with every group of the sample model
// arranged (alternately left and right): its child copies the seven source
// pages' templates, creates and lays out every clone, the seven page
// procedures initialise them and the first activation refreshes them,
// through the first paint of the preview.
void BM_OpenMyTabEveryGroup(benchmark::State& state) {
  plat::testing::TempStore store;
  std::u16string driver = u"Sample Color PS", name = u"Bench Desk", port = u"LPT1:";
  std::u16string path = ZEMRA_PACKAGE_DIR_U16;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  Library library;
  std::vector<INT32> left, right;
  const INT32* list = MyTabControlList();
  bool toLeft = true;
  for (int i = 0; list[i] != 0;) {
    ++i;
    while (list[i] != mytab::kPageEnd) {
      (toLeft ? left : right).push_back(list[i]);
      toLeft = !toLeft;
      while (list[i] != mytab::kGroupEnd) ++i;
      ++i;
    }
    ++i;
  }
  left.push_back(mytab::kGroupEnd);
  left.insert(left.end(), right.begin(), right.end());
  left.push_back(0);
  WriteUserMyTabValue(printer, left.data(), static_cast<DWORD>(left.size() * 4), kMyTabData);
  INT32 clones = 0;
  for (auto _ : state) {
    Sheet s;
    s.uips.hPrinter = printer;
    const INT32 present = 1;
    std::memcpy(s.doc.data() + sheet::kDocUiState + mytab::kUiPresent, &present, sizeof present);
    s.OpenOne(800, Prc_DocMyTabProc);
    const mytab::Context* c = GetMyTabContext(PropSheet_GetCurrentPageHwnd(s.window), nullptr);
    clones = c ? c->cloneCount : 0;
    benchmark::DoNotOptimize(s.window);
  }
  state.counters["clones"] = clones;
  if (printer) ClosePrinter(printer);
}
BENCHMARK(BM_OpenMyTabEveryGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Choosing a preset in the preset bar: the preset decoded and applied, the
// constraint pass, the host's items brought in line, the page refreshed and
// its preview redrawn.
void BM_ChoosePreset(benchmark::State& state) {
  Library library;
  Sheet s;
  s.Open();
  HWND combo = GetDlgItem(PropSheet_GetCurrentPageHwnd(s.window), 1132);
  for (auto _ : state) {
    plat::ui::Pick(combo, 0);
    s.Pump();
    s.PaintPreview();
  }
}
BENCHMARK(BM_ChoosePreset)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the preset edit dialog on a printer with 20 per-user presets: every
// preset copied and decoded for display, the dialog's texts, the settings
// summary's texts loaded and the first preset's Basic tab listed; then the
// dialog closed.
void BM_OpenPresetEditDialog(benchmark::State& state) {
  plat::testing::TempStore store;
  std::u16string driver = u"Sample Color PS", name = u"Bench Desk", port = u"IP_192.0.2.30";
  std::u16string path = ZEMRA_PACKAGE_DIR_U16;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  Library library;
  {
    PresetList list;
    const BYTE restore[8] = {1, 1};
    for (int i = 0; i < 20; ++i) {
      auto settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
      settings->nCopies = static_cast<UINT16>(i + 1);
      const std::u16string preset = u"Preset " + std::u16string(1, u'A' + i);
      PresetRecord* r = CreatePresetRecord(preset.c_str(), u"", restore, 0, 0, 0, printer, name.c_str(), settings.get(), nullptr);
      if (r && !AppendPresetRecord(&list, r, kPresetStoreUser)) FreePresetRecord(r);
    }
    SaveUserPresets(&list, g_szVendorName, name.c_str(), driver.c_str());
    FreePresetList(&list);
  }
  int rows = 0;
  {
    Sheet s;
    s.uips.hPrinter = printer;
    s.Open();
    HWND edit = GetDlgItem(PropSheet_GetCurrentPageHwnd(s.window), kPresetEdit);
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1907)) return;
      rows = static_cast<int>(SendDlgItemMessageW(m.hwnd, 1907, LB_GETCOUNT, 0, 0));
      plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
    for (auto _ : state) {
      plat::ui::Click(edit);
      s.Pump();
    }
    plat::ui::OnModal({});
  }
  state.counters["presets"] = rows;
  if (printer) ClosePrinter(printer);
}
BENCHMARK(BM_OpenPresetEditDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the watermark dialog over the sheet's lists (three watermarks):
// init with its fonts, lists and constraint pass through the first paint of
// the preview; then the dialog closed.
void BM_OpenWatermarkDialog(benchmark::State& state) {
  Library library;
  Sheet s;
  s.Open();
  WMInfo marks[3] = {g_WatermarkTemplate, g_WatermarkTemplate, g_WatermarkTemplate};
  WMOrderRecord order[3] = {};
  const char16_t* names[3] = {u"Confidential", u"Draft", u"Mine"};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(marks[i].szWmkTitle, names[i], std::char_traits<char16_t>::length(names[i]) * 2);
    std::memcpy(marks[i].szWmkStr, names[i], std::char_traits<char16_t>::length(names[i]) * 2);
    SetListEntryName(&order[i], &marks[i], i < 2);
  }
  BYTE* ui = s.doc.data() + sheet::kDocUiState;
  auto put = [&](size_t at, auto v) { std::memcpy(ui + at, &v, sizeof v); };
  put(sheet::kUiPublicWmkCount, INT32(2));
  put(sheet::kUiPublicWmkList, &marks[0]);
  put(sheet::kUiPrivateWmkCount, INT32(1));
  put(sheet::kUiPrivateWmkList, &marks[2]);
  put(sheet::kUiWmkOrderCount, INT32(3));
  put(sheet::kUiWmkOrderList, &order[0]);
  WatermarkPreview preview{};
  preview.paper = {0, 0, 2100, 2970};
  preview.paperPoints = {0, 0, 595, 841};
  void* previewRecord = &preview;
  std::memcpy(ui + 60, &previewRecord, sizeof previewRecord);
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(s.doc.data());
  int rows = 0;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1681)) return;
    UpdateWindow(GetDlgItem(m.hwnd, 1693));
    rows = static_cast<int>(SendDlgItemMessageW(m.hwnd, 1681, LB_GETCOUNT, 0, 0));
    plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
  });
  for (auto _ : state)
    benchmark::DoNotOptimize(MyDialogBox(g_hDlgResInst, nullptr, 111, WatermarkDlgProc, reinterpret_cast<LPARAM>(&page)));
  plat::ui::OnModal({});
  state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenWatermarkDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening an overlay dialog over the open sheet (init with its lists, texts
// and constraint pass through the first paint), then Cancel: the overlay
// information dialog of one form (119) and of two forms (212), and the form
// file management dialog with (127) and without (194) the printer's side.
void BM_OpenOverlayDialog(benchmark::State& state) {
  const INT32 id = INT32(state.range(0));
  const DLGPROC proc = id == 119 || id == 212 ? OverlayInfoDlgProc : OverlayFormManageDlgProc;
  Library library;
  Sheet s;
  s.Open();
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(s.doc.data());
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    UpdateWindow(m.hwnd);
    plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
  });
  for (auto _ : state)
    if (MyDialogBox(g_hDlgResInst, nullptr, id, proc, reinterpret_cast<LPARAM>(&page)) != IDCANCEL)
      state.SkipWithError("the dialog did not open");
  plat::ui::OnModal({});
}
BENCHMARK(BM_OpenOverlayDialog)->Arg(119)->Arg(212)->Arg(127)->Arg(194)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a page dialog over the open sheet's settings (init with its lists,
// texts and constraint pass through the first paint), then Cancel: the
// binding margin (117), image shift (182), tab image shift (2322), perfect
// binding (2308), print position (163), N-up (116) and booklet (134)
// styles, media per tray (130) and auto tray (164), font setting (121),
// date/time format (2083), device overlay (3108) and the device's overlay
// list (3141) dialogs, and the stamp dialogs: distribution number (183),
// numbering (193), header and footer (185), date and page number (2055) and
// the page number's start number (2551); the copy-protect editor with its two
// pages (2124), its short form (198) and the driver's form (3270), and the
// colour and density dialogs of the copy-protect pattern (2090), the stamp
// (2103) and the copy-security pattern (216); the copy-security dialog with
// its two tab pages (215).
void BM_OpenPageDialog(benchmark::State& state) {
  struct Proc {
    INT32 id;
    DLGPROC proc;
  };
  constexpr Proc kProcs[] = {{117, BindShiftDlgProc},      {182, ImageShiftDlgProc},     {2322, TabImageShiftDlgProc},
                             {2308, PerfectBindingDlgProc}, {163, PrintPositionDlgProc},  {116, NupStyleDlgProc},
                             {134, BookletStyleDlgProc},    {130, MediaTypeDlgProc},      {164, MediaTypeAutoDlgProc},
                             {121, FontSettingDlgProc},     {2083, DateTimeFormatDlgProc}, {3108, DevOverlayInfoDlgProc},
                             {3141, DevOvlDevFileDlgProc}, {183, ShareNumberDlgProc},   {193, NumberingDlgProc},
                             {185, HeaderFooterDlgProc},    {2055, DateTimePageEditDlgProc}, {2551, PageNumStartNumDlgProc},
                             {2124, CopyProtectEditDlgProc}, {198, CopyProtectDlgProc},   {3270, CopyProtectDrvEditDlgProc},
                             {2090, UCopyCAdjustDlgProc},    {2103, PspCAdjustDlgProc},   {216, CseUCopyCAdjustDlgProc},
                             {215, CopySecurityDlgProc}};
  const INT32 id = INT32(state.range(0));
  DLGPROC proc = nullptr;
  for (const Proc& p : kProcs)
    if (p.id == id) proc = p.proc;
  Library library;
  Sheet s;
  s.Open();
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(s.doc.data());
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    UpdateWindow(m.hwnd);
    plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
  });
  for (auto _ : state)
    if (MyDialogBox(g_hDlgResInst, nullptr, id, proc, reinterpret_cast<LPARAM>(&page)) != IDCANCEL)
      state.SkipWithError("the dialog did not open");
  plat::ui::OnModal({});
}
BENCHMARK(BM_OpenPageDialog)
    ->Arg(117)->Arg(182)->Arg(2322)->Arg(2308)->Arg(163)->Arg(116)->Arg(134)->Arg(130)->Arg(164)->Arg(121)->Arg(2083)
    ->Arg(3108)->Arg(3141)->Arg(183)->Arg(193)->Arg(185)->Arg(2055)->Arg(2551)
    ->Arg(2124)->Arg(198)->Arg(3270)->Arg(2090)->Arg(2103)->Arg(216)->Arg(215)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchor: the constraint pass of that change alone.
void BM_ConstraintPassAnchor(benchmark::State& state) {
  Library library;
  Sheet s;
  s.Open();
  HWND page = PropSheet_GetCurrentPageHwnd(s.window);
  bool flip = false;
  for (auto _ : state) {
    s.settings->nPaperSize = static_cast<INT16>((flip = !flip) ? 8 : 9);
    benchmark::DoNotOptimize(DoConstraints(0, page, nullptr, 1000, -1));
  }
}
BENCHMARK(BM_ConstraintPassAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
