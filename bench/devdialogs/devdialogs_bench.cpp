// Opening the device library's dialogs, which users feel above 100 ms: each
// colour setting template with its lists filled, its constraint pass run and
// its settings shown, and the tray media dialog from the Configure page's
// button; each closed with Cancel as soon as it shows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "device_library_exports.h"
#include "oemdev.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/user.h"
#include "sheet_layout.h"

namespace {

using DlgProcFn = decltype(&DDProc_DlgProc);
DlgProcFn g_hook;
INT32 g_template;

INT_PTR CALLBACK ColourProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  INT32 handled = 0;
  const INT_PTR r = g_hook(g_template, d, m, w, l, &handled);
  return handled ? r : m == WM_INITDIALOG;
}
INT_PTR CALLBACK PlainProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

// The packaged kit and a PostScript document sheet behind a page context.
struct Sheet {
  HMODULE ui, dd, templates;
  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>();
  OEMUIPSPARAM uips{};
  DEVMODEW dm{};
  PROPSHEETPAGEW page{};
  Sheet() {
    const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW";
    // The user-interface library runs the dialogs, so it is loaded already
    // when they open.
    ui = LoadLibraryW(plat::Utf8ToUtf16(dir + "_U.DLL").c_str());
    dd = LoadLibraryW(plat::Utf8ToUtf16(dir + "_D.DLL").c_str());
    templates = LoadLibraryW(plat::Utf8ToUtf16(dir + "_S.DLL").c_str());
    g_hook = dd ? reinterpret_cast<DlgProcFn>(GetProcAddress(dd, "DDProc_DlgProc")) : nullptr;
    std::memset(settings.get(), 0, sizeof(OEMDEV));
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips, uips.pOEMDM = settings.get(), uips.pPublicDM = &dm;
    dm.dmSize = sizeof dm;
    const OEMUIPSPARAM* u = &uips;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &u, sizeof u);
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(doc.data());
    // Every dialog is left with Cancel as soon as it shows.
    plat::ui::OnModal([](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) SendMessageW(m.hwnd, WM_COMMAND, IDCANCEL, 0);
    });
  }
  ~Sheet() {
    plat::ui::OnModal({});
    if (templates) FreeLibrary(templates);
    if (dd) FreeLibrary(dd);
    if (ui) FreeLibrary(ui);
  }
};

constexpr INT32 kColourTemplates[] = {122, 123, 124, 125, 128, 2505, 2506, 2507, 2508, 2529, 2530, 2589, 2590};

void BM_OpenColourDialog(benchmark::State& state) {
  Sheet s;
  if (!g_hook || !s.templates) return state.SkipWithError("no packaged kit");
  g_template = INT32(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(DialogBoxParamW(s.templates, MAKEINTRESOURCEW(g_template), nullptr, ColourProc,
                                             reinterpret_cast<LPARAM>(&s.page)));
}
BENCHMARK(BM_OpenColourDialog)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](benchmark::internal::Benchmark* b) {
  for (INT32 id : kColourTemplates) b->Arg(id);
});

// The tray media dialog, as a click on the Configure page's button opens it.
void BM_OpenTrayMediaDialog(benchmark::State& state) {
  Sheet s;
  if (!g_hook) return state.SkipWithError("no packaged kit");
  HWND page = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&s.page));
  for (auto _ : state) {
    INT32 handled = 0;
    benchmark::DoNotOptimize(g_hook(156, page, WM_COMMAND, 1847, 0, &handled));
  }
  DestroyWindow(page);
}
BENCHMARK(BM_OpenTrayMediaDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchor: the largest colour template and the tray template opened with a
// procedure that does nothing.
void BM_AnchorOpenTemplate(benchmark::State& state) {
  Sheet s;
  if (!s.templates) return state.SkipWithError("no packaged kit");
  for (auto _ : state)
    benchmark::DoNotOptimize(DialogBoxParamW(s.templates, MAKEINTRESOURCEW(int(state.range(0))), nullptr, PlainProc,
                                             reinterpret_cast<LPARAM>(&s.page)));
}
BENCHMARK(BM_AnchorOpenTemplate)->Arg(2505)->Arg(155)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
