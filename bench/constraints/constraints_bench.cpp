// One DoConstraints pass over the sample family after the user changed the
// paper size on the Basic page. The pass runs on every click, so its rate is
// what a person would feel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/rule_eval.h"
#include "dproc.h"
#include "settings/sheet_context.h"
#include "user/template_builder.h"

namespace {

constexpr INT32 kBasicPage = 100;

std::u16string PackageDir() {
  const std::string s = std::string(ZEMRA_PACKAGE_DIR) + "/";
  return std::u16string(s.begin(), s.end());
}

// The Basic page's controls as the item table names them, on a document
// sheet of the PostScript plug-in.
struct Page {
  OEMDEV settings{};
  OEMUIPSPARAM uips{};
  std::vector<BYTE> block = std::vector<BYTE>(sheet::kDocBlockBytes);
  PROPSHEETPAGEW psp{};
  HWND dlg = nullptr;

  Page() {
    block[0] = 1;
    block[1] = 1;
    uips.pOEMDM = &settings;
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(block.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    reinterpret_cast<DevOptionArea*>(block.data() + sheet::kDocDevOptions)->DisplayConstMsg = 0;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(block.data());
    plat::user::TemplateBuilder t(WS_POPUP, 600, 400, u"Basic");
    dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Proc, 0);
    SetWindowLongPtrW(dlg, GWLP_ID, kBasicPage);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp));
    ShowWindow(dlg, SW_SHOW);
    for (int i = 0; g_pConstraintItems && g_pConstraintItems[i].szFeature[0]; ++i) {
      const ConstraintItem& it = g_pConstraintItems[i];
      bool onPage = false;
      for (INT32 t : it.nTemplateIds) onPage = onPage || t == kBasicPage;
      if (!onPage) continue;
      if (it.nStopIconId > 0 && !GetDlgItem(dlg, it.nStopIconId)) Add(u"STATIC", it.nStopIconId, 0);
      if (it.nControlId <= 0 || GetDlgItem(dlg, it.nControlId)) continue;
      switch (it.nKind) {
        case 1: {
          HWND c = Add(u"COMBOBOX", it.nControlId, CBS_DROPDOWNLIST);
          for (int o = 0; o < CountItemOptions(it); ++o) {
            const LRESULT at = SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
            SendMessageW(c, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(ItemOption(it, o)));
          }
          break;
        }
        case 4: Add(u"EDIT", it.nControlId, ES_AUTOHSCROLL); break;
        case 3: Add(u"BUTTON", it.nControlId, BS_AUTORADIOBUTTON); break;
        default: Add(u"BUTTON", it.nControlId, BS_AUTOCHECKBOX); break;
      }
    }
  }
  ~Page() { DestroyWindow(dlg); }
  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  HWND Add(const char16_t* cls, int id, DWORD style) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, dlg,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
};

void BM_PassAfterPaperSizeChange(benchmark::State& state) {
  AttachLibrary(PackageDir().c_str());
  {
    Page page;
    const int paper = FindConstraintItemIndex(u"PaperSize", u"");
    if (paper < 0 || CountItemOptions(g_pConstraintItems[paper]) < 2) {
      state.SkipWithError("the sample family has no paper size list");
    } else {
      const INT16 sizes[2] = {static_cast<INT16>(ItemOption(g_pConstraintItems[paper], 0)->nValue),
                              static_cast<INT16>(ItemOption(g_pConstraintItems[paper], 1)->nValue)};
      if (DoConstraints(0, page.dlg, nullptr, 0, -1) != kCstDone) state.SkipWithError("the pass did not run");
      int n = 0;
      for (auto _ : state) {
        page.settings.nPaperSize = sizes[n++ & 1];
        benchmark::DoNotOptimize(DoConstraints(0, page.dlg, nullptr, 1000, -1));
      }
      state.counters["passes_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
      state.counters["rules"] = double(g_nResolvedRules);
      state.counters["items"] = double(CountConstraintItems());
    }
  }
  DetachLibrary();
}
BENCHMARK(BM_PassAfterPaperSizeChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
