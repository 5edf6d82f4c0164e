// The settings summary of a preset, the colour adjustment dialog and the
// colour profile management dialog, as the preset editor and the Quality
// page meet them. Users feel anything above
// 100 ms. The anchor is the small ICM setting dialog opened and cancelled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/colour_adjust.h"
#include "dialogs/colour_dialogs.h"
#include "dproc.h"
#include "files/preset_sheet.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "summary/listers.h"
#include "summary/show_settings.h"

namespace {

// A document sheet's block over the sample model's defaults, as the Quality
// page hands it to its dialogs.
struct Sheet {
  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  OEMUIPSPARAM uips{};
  OEMCUIPPARAM cuip{};
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  DEVMODEW dm{};
  PROPSHEETPAGEW psp{};
  Sheet() {
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips, uips.pOEMDM = settings.get(), uips.pPublicDM = &dm;
    cuip.cbSize = sizeof cuip, cuip.pOEMDM = settings.get(), cuip.pPublicDM = &dm;
    const OEMUIPSPARAM* u = &uips;
    const OEMCUIPPARAM* c = &cuip;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &u, sizeof u);
    std::memcpy(doc.data() + sheet::kDocOemCuipParam, &c, sizeof c);
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  }
  INT32 Run(INT32 templateId, DLGPROC proc, plat::ui::ModalHandler script) {
    plat::ui::OnModal(std::move(script));
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
};

struct Library {
  Library() {
    InitCommonControls();
    AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str());
  }
  ~Library() { DetachLibrary(); }
};
Library& Attach() {
  static Library library;
  return library;
}

// Decoding a preset made of the model's defaults with every list of the
// summary, then every tab's rows.
void BM_PresetSummary(benchmark::State& state) {
  Attach();
  auto settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  settings->ColorAdjustMFP.nMatchSettings = 1;
  settings->nColorMatch = 8;
  const BYTE all[kCategoryFlags] = {1, 1, 1, 1, 1, 1, 1, 1};
  PresetRecord* record = CreatePresetRecord(u"Bench", u"", all, 0, 0, 0, nullptr, u"Desk", settings.get(), nullptr);
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 344, 84, parent, nullptr, nullptr, nullptr);
  LoadShowSettingTexts();
  InitShowSettingColumns(list);
  int rows = 0;
  for (auto _ : state) {
    auto target = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    DecodedPreset* decoded = ReadPresetSettings(nullptr, record, target.get());
    rows = 0;
    for (int tab = 1; tab <= 6; ++tab) {
      ListShowSettings(tab, nullptr, list, decoded);
      rows += int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    }
    FreeDecodedPreset(decoded);
  }
  state.counters["rows"] = rows;
  FreeShowSettingTexts();
  DestroyWindow(parent);
  FreePresetRecord(record);
}
BENCHMARK(BM_PresetSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour adjustment dialog of a model with the profile page, each of
// its tabs shown once, then cancelled.
void BM_OpenColourAdjustDialog(benchmark::State& state) {
  Attach();
  const ModelTable saved = *g_pModelTable;
  g_pModelTable->bColorAdjustDlg = 1, g_pModelTable->bColorAdjustIccProf = 1;
  Sheet sheet;
  int tabs = 0;
  for (auto _ : state) {
    sheet.Run(146, ColorAdjustDlgProc, [&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      HWND tab = GetDlgItem(m.hwnd, 1877);
      tabs = int(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < tabs; ++i) plat::ui::ClickTab(tab, i);
      plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
  }
  state.counters["tabs"] = tabs;
  *g_pModelTable = saved;
}
BENCHMARK(BM_OpenColourAdjustDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The colour profile management dialog over ten entries in each of the
// user's three lists (the device not asked), each tab shown, then
// cancelled.
void BM_OpenProfileManageDialog(benchmark::State& state) {
  Attach();
  const ModelTable saved = *g_pModelTable;
  g_pModelTable->bColorProfileFromDevice = 0;
  Sheet sheet;
  BYTE* ui = GetSheetUiState(&sheet.psp);
  std::vector<std::vector<BYTE>> lists(3, std::vector<BYTE>(12 * 172, 0));
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < 10; ++n) {
      const std::u16string file = u"PROFILE" + std::u16string(1, char16_t(u'0' + n)) + u".ICC";
      std::memcpy(lists[size_t(k)].data() + 172 * n + 82, file.data(), file.size() * 2);
      std::memcpy(lists[size_t(k)].data() + 172 * n, u"Bench profile", 26);
    }
    BYTE* list = lists[size_t(k)].data();
    const UINT32 ten = 10;
    std::memcpy(ui + sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k), &list, sizeof list);
    std::memcpy(ui + sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(k) + sizeof list, &ten, 4);
  }
  int rows = 0;
  for (auto _ : state) {
    sheet.Run(218, ManageProfileDlgProc, [&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      HWND tab = GetDlgItem(m.hwnd, 1531);
      for (int i = 0; i < 3; ++i) plat::ui::ClickTab(tab, i);
      for (HWND c = GetWindow(m.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (HWND user = GetDlgItem(c, 1538)) rows = int(SendMessageW(user, LVM_GETITEMCOUNT, 0, 0));
      plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
  }
  state.counters["rows"] = rows;
  std::memset(ui + sheet::kUiColourProfileLists, 0, 3 * sheet::kUiColourProfileListStride);
  *g_pModelTable = saved;
}
BENCHMARK(BM_OpenProfileManageDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorIcmDialog(benchmark::State& state) {
  Attach();
  Sheet sheet;
  for (auto _ : state)
    sheet.Run(129, IcmSettingDlgProc, [](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    });
}
BENCHMARK(BM_AnchorIcmDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
