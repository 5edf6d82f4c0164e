// libFuzzer target: the constraint engine on an arbitrary constraint file.
// Each input is the constraint file of a folder that also holds the sample
// model data; the library attaches to it (loading the file and resolving its
// rules against the model's item table) and runs passes on a headless page,
// as a document or printer sheet shows it, with a control for each item of
// that page: the pass of the page that opens, then a changed value of some
// of its items in turn, as the page does it (put back when the pass refuses
// the change). Message boxes are answered in turn yes and no. Which sheet,
// page and items an input gets follows from a hash of its bytes, so that one
// input stays quick while the corpus covers them all. Nothing may crash, and
// detach must leave nothing behind.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/cst_items.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "user/template_builder.h"

namespace {

// Bounds that keep one input quick: controls on the page and changes
// after it opens.
constexpr size_t kMaxControlsPerPage = 60;
constexpr size_t kChangesPerInput = 8;

std::string g_folder;  // ends with '/'

void Prepare() {
  char tmpl[] = "/tmp/constraint_pass_fuzz_XXXXXX";
  const char* d = mkdtemp(tmpl);
  g_folder = std::string(d ? d : "/tmp") + "/";
  // The sample model data of the A kit, beside the constraint file that each
  // input writes.
  const char* pkg = std::getenv("ZEMRA_FUZZ_PACKAGE");
  if (!pkg) {
    std::fprintf(stderr, "constraint_pass_fuzzer: set ZEMRA_FUZZ_PACKAGE to the package folder\n");
    std::exit(1);
  }
  FILE* in = std::fopen((std::string(pkg) + "/ZEMRAA_D.WRB").c_str(), "rb");
  FILE* out = std::fopen((g_folder + "ZEMRAA_D.WRB").c_str(), "wb");
  if (!in || !out) {
    std::fprintf(stderr, "constraint_pass_fuzzer: cannot copy the model data from %s\n", pkg);
    std::exit(1);
  }
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) std::fwrite(buf, 1, n, out);
  std::fclose(in);
  std::fclose(out);
}

bool OnPage(const ConstraintItem& item, int templateId) {
  return std::find(std::begin(item.nTemplateIds), std::end(item.nTemplateIds), templateId) !=
         std::end(item.nTemplateIds);
}

// A control for an item, of the class its kind uses.
void AddControl(plat::user::TemplateBuilder& t, const ConstraintItem& item, short y) {
  const DWORD id = static_cast<DWORD>(item.nControlId);
  switch (item.nKind) {
    case kItemKindCombo:
    case kItemKindTrayMedia:
      t.Control(id, 0x85, u"", CBS_DROPDOWNLIST, 5, y, 100, 60);
      break;
    case kItemKindList:
      t.Control(id, 0x83, u"", LBS_NOTIFY, 5, y, 100, 40);
      break;
    case kItemKindRadio:
      t.Control(id, 0x80, u"", BS_AUTORADIOBUTTON, 5, y, 100, 10);
      break;
    case kItemKindNumber:
      t.Control(id, 0x81, u"", ES_AUTOHSCROLL, 5, y, 100, 12);
      break;
    case kItemKindCheck:
      t.Control(id, 0x80, u"", BS_AUTOCHECKBOX, 5, y, 100, 10);
      break;
    default:
      t.Control(id, 0x80, u"", BS_PUSHBUTTON, 5, y, 100, 10);
      break;
  }
  if (item.nStopIconId > 0) t.Control(static_cast<DWORD>(item.nStopIconId), 0x82, u"", 0, 120, y, 10, 10);
}

// Fills the list controls with their items' options, as the pages do.
void FillControls(HWND dlg, const std::vector<int>& items) {
  for (int i : items) {
    const ConstraintItem& item = g_pConstraintItems[i];
    HWND c = GetDlgItem(dlg, item.nControlId);
    if (!c || !item.pOptions) continue;
    const bool combo = item.nKind == kItemKindCombo || item.nKind == kItemKindTrayMedia;
    const bool list = item.nKind == kItemKindList;
    if (!combo && !list) continue;
    const int n = std::min(CountItemOptions(item), 64);
    for (int k = 0; k < n; ++k) {
      const LRESULT at = SendMessageW(c, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
      SendMessageW(c, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(at),
                   reinterpret_cast<LPARAM>(ItemOption(item, k)));
    }
  }
}

// The sheet a page belongs to: its block, the settings the pass binds and
// the page that carries them.
struct Sheet {
  explicit Sheet(bool printerSheet) : block(printerSheet ? sheet::kPrnBlockBytes : sheet::kDocBlockBytes, 0) {
    block[0] = 1;
    block[1] = printerSheet ? 2 : 1;
    uips.pOEMDM = &settings;
    if (!printerSheet) {
      OEMUIPSPARAM* p = &uips;
      std::memcpy(block.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    }
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(block.data());
    if (OEMDEV* s = GetSheetDocSettings(&psp)) std::memcpy(s, &g_DefaultDocSettings, sizeof(OEMDEV));
    if (DevOptionArea* area = GetSheetDevOptions(&psp)) {
      *area = g_DefaultDevOption;
      area->DisplayConstMsg = 1;
    }
  }
  std::vector<BYTE> block;
  OEMDEV settings{};
  OEMUIPSPARAM uips{};
  PROPSHEETPAGEW psp{};
};

INT_PTR CALLBACK PageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// One page of the sheet: opens, then up to kChangesPerInput of its items
// change in turn, from the one at FIRST on; STEP picks their new options.
void RunPage(Sheet& s, int templateId, size_t first, unsigned step) {
  std::vector<int> items;
  const int count = CountConstraintItems();
  for (int i = 0; i < count && items.size() < kMaxControlsPerPage; ++i) {
    const ConstraintItem& item = g_pConstraintItems[i];
    if (item.nControlId > 0 && item.nControlId < 0x10000 && OnPage(item, templateId)) items.push_back(i);
  }
  plat::user::TemplateBuilder t(WS_POPUP, 300, 400, u"Page");
  std::set<int> placed;
  short y = 0;
  for (int i : items) {
    if (!placed.insert(g_pConstraintItems[i].nControlId).second) continue;
    AddControl(t, g_pConstraintItems[i], y);
    y = static_cast<short>(y + 12);
  }
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, PageProc, 0);
  if (!dlg) return;
  SetWindowLongPtrW(dlg, GWLP_ID, templateId);
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&s.psp));
  FillControls(dlg, items);
  DoConstraints(0, dlg, nullptr, 0, -1);
  for (size_t k = 0; k < items.size() && k < kChangesPerInput; ++k) {
    const int i = items[(first + k) % items.size()];
    // The page binds the items to this sheet, writes the new value and runs
    // the pass; a refused change is put back.
    DoConstraints(1, dlg, nullptr, 0, -1);
    const ConstraintItem& item = g_pConstraintItems[i];
    const int options = CountItemOptions(item);
    const INT32 old = ReadItemValue(item.pField, item);
    INT32 now = old + 1;
    if (options > 0) {
      const FeatureOption* o = ItemOption(item, static_cast<int>(step++ % unsigned(options)));
      if (o) now = o->nValue;
    }
    WriteItemValue(item, item.pField, now);
    const int result = DoConstraints(0, dlg, nullptr, static_cast<WORD>(item.nControlId), -1);
    if (result == kCstRefused || result == kCstConflict) {
      DoConstraints(1, dlg, nullptr, 0, -1);
      WriteItemValue(item, item.pField, old);
    }
  }
  DestroyWindow(dlg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FILE* f = std::fopen((g_folder + "ZEMRAA_C.WRB").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::u16string dir(g_folder.begin(), g_folder.end());
  AttachLibrary(dir.c_str());

  unsigned answers = 0;
  plat::ui::OnModal([&answers](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::MessageBox) return;
    const bool yes = (answers++ & 1) == 0;
    switch (m.type & 0xF) {
      case MB_OKCANCEL:
        m.result = yes ? IDOK : IDCANCEL;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        m.result = yes ? IDYES : IDNO;
        break;
      default:
        m.result = IDOK;
        break;
    }
  });

  // FNV-1a of the input picks the sheet, the page and the items.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  std::set<int> pages;
  const int count = CountConstraintItems();
  for (int i = 0; i < count; ++i)
    for (INT32 id : g_pConstraintItems[i].nTemplateIds)
      if (id > 0) pages.insert(id);
  if (!pages.empty()) {
    auto page = pages.begin();
    std::advance(page, (hash >> 1) % pages.size());
    auto s = std::make_unique<Sheet>((hash & 1) != 0);
    RunPage(*s, *page, hash >> 8, hash >> 16);
  }

  plat::ui::OnModal({});
  plat::ui::ClearMessageBoxes();
  DetachLibrary();
  return 0;
}
