// The device-specific dialogs. Their data is built from model data files
// written here; the dialogs run as a user meets them: the packaged kit's
// library is loaded by name, its dialog hook bound by name, and every message
// of a colour setting template of the packaged template library is offered
// to it first, as the user-interface library does, over a PostScript
// document sheet (or a fax sheet) whose settings the test reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "byte_fields.h"
#include "dev_settings.h"
#include "core/text.h"
#include "ddproc.h"
#include "device_library_exports.h"
#include "device_dialogs.h"
#include "dialog_data.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "sheet_layout.h"
#include "store/temp_store.h"
#include "settings/sheet_context.h"
#include "testsupport.h"

namespace {

using devdlg::g_DestinationLists;
using devdlg::g_GraphHalftoneList;
using devdlg::g_MediaTypeListHeadings;
using devdlg::g_RgbFullLists;
using devdlg::g_RgbShortLists;
using devdlg::g_SimulationList;
using devdlg::kGraphics;
using devdlg::kImage;
using devdlg::kText;

std::string Key(const FeatureOption& o) { return o.szKey; }
std::u16string Text(const FeatureOption& o) { return o.szName; }
int Count(const FeatureOption* list) {
  int n = 0;
  while (list[n].szKey[0]) ++n;
  return n;
}

// The dialog data built from a model data file of the given tables.
class DialogData : public ::testing::Test {
 protected:
  modeltest::TempDir dir;
  void Build(const std::string& tables) {
    modeltest::Compile(dir, "file model\n" + tables, "ZEMRAW_D.WRB");
    devdlg::BuildDeviceDialogDataIn(modeltest::Wide(dir.path().string() + "/").c_str());
  }
  void TearDown() override { devdlg::FreeDeviceDialogData(); }
};

TEST_F(DialogData, WithoutTheColourSectionsTheBuiltInListsStay) {
  Build("table FeatureSetting pairs\n  pair Dlg_MediaType TYPE1\nend\n");
  EXPECT_NE(g_pModelTable, nullptr);
  // Image and Text keep their sixteen keys (two in the short lists), without texts.
  for (int o : {kText, kImage}) {
    EXPECT_EQ(Count(g_RgbFullLists[o]), 16) << o;
    EXPECT_EQ(Count(g_RgbShortLists[o]), 2) << o;
    EXPECT_EQ(Text(g_RgbFullLists[o][0]), u"");
  }
  EXPECT_EQ(Key(g_RgbFullLists[kImage][2]), "Img_AdobeRGB1998");
  EXPECT_EQ(g_RgbFullLists[kImage][2].nValue, 128);
  EXPECT_EQ(g_RgbFullLists[kImage][15].nValue, 141);
  // Graphics has no source without its section.
  EXPECT_EQ(Count(g_RgbFullLists[kGraphics]), 0);
  EXPECT_EQ(Count(g_RgbShortLists[kGraphics]), 0);
  // The Graphics halftone keeps its built-in texts; the rest none.
  ASSERT_EQ(Count(g_GraphHalftoneList), 5);
  EXPECT_EQ(Text(g_GraphHalftoneList[0]), u"Same as Text Setting");
  EXPECT_EQ(g_GraphHalftoneList[1].nValue, 4);
  EXPECT_EQ(Count(g_SimulationList), 7);
  EXPECT_EQ(Key(g_DestinationLists[kImage][0]), "Img_DestAuto");
  EXPECT_EQ(std::u16string(g_MediaTypeListHeadings[4].szText), u"Weight");
  EXPECT_EQ(g_SimulationList[6].nIconId, 32515);
}

TEST_F(DialogData, WithoutTheFileEveryTableIsBuiltIn) {
  devdlg::BuildDeviceDialogDataIn(modeltest::Wide(dir.path().string() + "/").c_str());
  EXPECT_EQ(g_pModelTable, nullptr);
  EXPECT_EQ(g_pMediaTypeLists, nullptr);
  EXPECT_EQ(Count(g_RgbFullLists[kGraphics]), 16);
  EXPECT_EQ(std::u16string(g_MediaTypeListHeadings[6].szText), u"Hole");
}

// The attach only notes the build; the first message a device dialog takes
// runs it. Threads asking first at once share one build, and each returns
// with the whole data.
TEST_F(DialogData, ThreadsAskingFirstAtOnceShareOneBuild) {
  devdlg::DeferDeviceDialogData(modeltest::Wide(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
  ASSERT_EQ(g_pModelTable, nullptr);
  constexpr int kThreads = 4;
  std::atomic<int> waiting{kThreads};
  struct Seen {
    const ModelTable* mt;
    int imageSources;
  } seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      // A message of a colour setting template that touches no control.
      MEASUREITEMSTRUCT item{};
      INT32 handled = 0;
      DDProc_DlgProc(122, nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item), &handled);
      seen[i] = {g_pModelTable, Count(g_RgbFullLists[kImage])};
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0].mt, nullptr);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.mt, seen[0].mt);  // a second build would have made a table of its own
    EXPECT_EQ(s.imageSources, 2);
  }
  EXPECT_EQ(g_pModelTable, seen[0].mt);
}

// Data built by a caller of its own, or a detach, ends the noted build: the
// next dialog message builds nothing over it.
TEST_F(DialogData, ABuildOrDetachBeforeTheFirstDialogEndsTheNotedBuild) {
  struct Case {
    const char* what;
    std::function<void()> step;
    INT32 mediaDialogType;  // 0: no model table
  } cases[] = {
      {"a build of the caller's", [&] { Build("table FeatureSetting pairs\n  pair Dlg_MediaType TYPE3\nend\n"); }, 3},
      {"a detach", [] { devdlg::FreeDeviceDialogData(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devdlg::DeferDeviceDialogData(modeltest::Wide(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
    c.step();
    MEASUREITEMSTRUCT item{};
    INT32 handled = 0;
    DDProc_DlgProc(122, nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item), &handled);
    EXPECT_EQ(g_pModelTable ? g_pModelTable->nMediaTypeDlgType : 0, c.mediaDialogType);
    devdlg::FreeDeviceDialogData();
  }
}

TEST_F(DialogData, SectionsGiveTheirEntriesValuesByKey) {
  Build(R"MODEL(table FeatureSetting pairs
  pair Dlg_MediaType TYPE1
end
table Img_RGBProf
  entry Img_sRGB wide "sRGB"
  entry Img_AdobeRGB1998 wide "Adobe RGB (1998)"
  entry Img_Unknown wide "Something else"
end
table SimulationProf
  entry Simu_SWOP wide "SWOP"
  entry Simu_Press wide "Not a simulation"
  entry Simu_DIC wide "DIC"
end
table Text_Destination
  entry Text_DestAuto wide "Automatic"
end
table Img_Destination
  entry Img_Other wide "Other"
end
table Graph_Halftone
  entry Graph_Smooth wide "Smooth and a text far longer than any combo entry could ever show"
  entry Graph_HalftoneImage wide "As the image"
end
table Dlg_PaperSourceTraySetting
  entry MediaTypeList_Weight wide "Paper weight"
end
)MODEL");
  const FeatureOption* img = g_RgbFullLists[kImage];
  ASSERT_EQ(Count(img), 3);
  EXPECT_EQ(img[0].nValue, 1);
  EXPECT_EQ(img[1].nValue, 128);
  EXPECT_EQ(img[2].nValue, 0);  // a key no row has
  EXPECT_EQ(Text(img[1]), u"Adobe RGB (1998)");
  ASSERT_EQ(Count(g_RgbShortLists[kImage]), 2);
  EXPECT_EQ(Key(g_RgbShortLists[kImage][1]), "Img_AdobeRGB1998");
  // The simulation list keeps only the simulation keys, packed.
  ASSERT_EQ(Count(g_SimulationList), 2);
  EXPECT_EQ(Key(g_SimulationList[0]), "Simu_SWOP");
  EXPECT_EQ(g_SimulationList[0].nValue, 1);
  EXPECT_EQ(Key(g_SimulationList[1]), "Simu_DIC");
  EXPECT_EQ(g_SimulationList[1].nValue, 5);
  // A destination section names its automatic entry, or leaves the list empty.
  EXPECT_EQ(Text(g_DestinationLists[kText][0]), u"Automatic");
  EXPECT_EQ(Count(g_DestinationLists[kImage]), 0);
  EXPECT_EQ(Count(g_DestinationLists[kGraphics]), 1);
  ASSERT_EQ(Count(g_GraphHalftoneList), 2);
  EXPECT_EQ(g_GraphHalftoneList[0].nValue, 2);
  EXPECT_EQ(Text(g_GraphHalftoneList[0]).size(), 47u);
  EXPECT_EQ(g_GraphHalftoneList[1].nValue, 4);
  EXPECT_EQ(std::u16string(g_MediaTypeListHeadings[4].szText), u"Paper weight");
  EXPECT_EQ(std::u16string(g_MediaTypeListHeadings[5].szText), u"Color");
  // The Text sources were not in the file: built in.
  EXPECT_EQ(Count(g_RgbFullLists[kText]), 16);
}

// The custom paper defaults follow the user's country (the sample model's
// Letter lists 1, 2 and 52; no paper lists 49, which takes the model's
// default A4) and measurement system; the model sizes its papers in
// thousandths of an inch.
TEST_F(DialogData, TheLocaleChoosesTheCustomPaperDefaults) {
  const std::string package = std::string(ZEMRA_PACKAGE_DIR) + "/";
  devdlg::BuildDeviceDialogDataIn(modeltest::Wide(package).c_str());
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(package + "ZEMRAW_D.WRB").c_str());
  ASSERT_NE(f, nullptr);
  struct Case {
    DWORD country, measure;
    INT32 id, width, length, widthInch, lengthInch;
    BYTE inch;
  } cases[] = {{1, 1, 1, 2159, 2794, 8500, 11000, 1}, {49, 0, 9, 2100, 2970, 8268, 11693, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    plat::settings::SetLocale(0x0409, c.country, c.measure);
    EXPECT_EQ(ApplyLocaleDefaults(f), c.id);
    const devdlg::LocalePaperDefaults& d = devdlg::g_LocalePaper;
    EXPECT_EQ(d.nPaperId, c.id);
    EXPECT_EQ(d.nWidth, c.width);
    EXPECT_EQ(d.nLength, c.length);
    EXPECT_EQ(d.nWidthInch, c.widthInch);
    EXPECT_EQ(d.nLengthInch, c.lengthInch);
    EXPECT_EQ(d.bInch, c.inch);
    EXPECT_EQ(d.Margins[0], 42);
  }
  CloseModelDataFile(f);
  plat::settings::ResetAll();
}

TEST_F(DialogData, ASectionLongerThanItsListFillsItsSlots) {
  std::string section = "table Text_RGBColorMatch\n";
  for (const char* k : {"Text_Vivid", "Text_Proof", "Text_Match", "Text_Photographic", "Text_Vivid", "Text_Proof"})
    section += std::string("  entry ") + k + " wide \"" + k + "\"\n";
  Build("table FeatureSetting pairs\n  pair Dlg_MediaType TYPE1\nend\n" + section + "end\n");
  const FeatureOption* list = devdlg::g_ColorMatchLists[kText];
  ASSERT_EQ(Count(list), 4);
  EXPECT_EQ(list[3].nValue, 1);
  EXPECT_EQ(list[4].szKey[0], 0);
}

// ---- The dialogs, over the packaged kits.

using DlgProcFn = decltype(&DDProc_DlgProc);

// A packaged kit's device library and template library, loaded by name.
struct Kit {
  HMODULE dd = nullptr, templates = nullptr;
  DlgProcFn hook = nullptr;
  explicit Kit(const char* prefix) {
    const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/" + prefix;
    dd = LoadLibraryW(plat::Utf8ToUtf16(dir + "_D.DLL").c_str());
    templates = LoadLibraryW(plat::Utf8ToUtf16(dir + "_S.DLL").c_str());
    hook = dd ? reinterpret_cast<DlgProcFn>(GetProcAddress(dd, "DDProc_DlgProc")) : nullptr;
  }
  ~Kit() {
    if (templates) FreeLibrary(templates);
    if (dd) FreeLibrary(dd);
  }
};

TEST(DeviceDialogHook, MessagesOfOtherDialogsAreLeftAlone) {
  Kit kit("ZEMRAW");
  ASSERT_NE(kit.hook, nullptr);
  HWND page = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  struct {
    INT32 id;
    UINT message;
    WPARAM wParam;
  } cases[] = {{111, WM_INITDIALOG, 0}, {111, WM_COMMAND, 1}, {111, WM_COMMAND, 1847}, {111, WM_DESTROY, 0},
               {156, WM_COMMAND, 1847},  // no page context yet
               {156, WM_COMMAND, 1848}, {156, WM_COMMAND, MAKEWPARAM(1847, 1)}, {156, WM_INITDIALOG, 0},
               {0, WM_COMMAND, 1}};
  for (auto& c : cases) {
    INT32 handled = 7;
    EXPECT_EQ(kit.hook(c.id, page, c.message, c.wParam, 0, &handled), 0) << c.id << " " << c.message;
    EXPECT_EQ(handled, 7) << c.id << " " << c.message << " " << c.wParam;
  }
  // With a context, other commands of the page are still left to it.
  BYTE block[16] = {};
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(block));
  INT32 handled = 7;
  EXPECT_EQ(kit.hook(156, page, WM_COMMAND, 1848, 0, &handled), 0);
  EXPECT_EQ(handled, 7);
  DestroyWindow(page);
}

// A colour profile record: profile name, download name, source type.
std::vector<BYTE> Profile(const std::u16string& name, const std::u16string& download, DWORD source = 0) {
  std::vector<BYTE> r(172);
  std::memcpy(r.data(), name.data(), name.size() * 2);
  std::memcpy(r.data() + 82, download.data(), download.size() * 2);
  StoreField<DWORD>(r.data(), 164, source);
  return r;
}

// A PostScript document sheet: its block, settings and colour profile lists,
// behind a page context.
class ColourDialog : public ::testing::Test {
 protected:
  std::unique_ptr<Kit> kit = std::make_unique<Kit>("ZEMRAW");
  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>();
  OEMUIPSPARAM uips{};
  DEVMODEW dm{};
  PROPSHEETPAGEW page{};
  std::vector<BYTE> lists[3];  // RGB source, simulation, destination profiles
  static inline INT32 templateId = 0;
  static inline DlgProcFn hook = nullptr;

  void SetUp() override {
    ASSERT_NE(kit->hook, nullptr);
    ASSERT_NE(kit->templates, nullptr);
    hook = kit->hook;
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips;
    uips.pOEMDM = settings.get();
    uips.pPublicDM = &dm;
    dm.dmSize = sizeof dm;
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(doc.data());
    std::memset(settings.get(), 0, sizeof(OEMDEV));
    SetProfiles(0, {Profile(u"Scanner", u"scan1"), Profile(u"Monitor", u"mon1"), Profile(u"Camera", u"cam1")});
    SetProfiles(1, {Profile(u"Press A", u"pressA"), Profile(u"Press B", u"pressB")});
    SetProfiles(2, {Profile(u"Gloss", u"gloss")});
  }
  void TearDown() override {
    plat::ui::OnModal({});
    kit.reset();
  }

  void SetProfiles(int which, const std::vector<std::vector<BYTE>>& records) {
    lists[which].assign(172 * 12, 0);
    for (size_t i = 0; i < records.size(); ++i) std::memcpy(lists[which].data() + 172 * i, records[i].data(), 172);
    BYTE* at = doc.data() + sheet::kDocUiState + sheet::kUiColourProfileLists + 12 * which;
    const BYTE* records0 = lists[which].data();
    std::memcpy(at, &records0, sizeof records0);
    StoreField<UINT32>(at, 8, UINT32(records.size()));
  }

  BYTE* S() { return reinterpret_cast<BYTE*>(settings.get()); }
  INT16 I16(size_t at) { return LoadField<INT16>(S(), at); }
  std::u16string Name(size_t at, size_t offset = 0) {
    return std::u16string(reinterpret_cast<const char16_t*>(S() + at + offset));
  }

  // Offers every message to the device library first, as the user-interface
  // library's colour setting procedure does.
  static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
    INT32 handled = 0;
    const INT_PTR r = hook(templateId, d, m, w, l, &handled);
    if (handled) return r;
    return m == WM_INITDIALOG;
  }

  // Runs template ID with the user's SCRIPT; the dialog's result.
  INT_PTR Run(INT32 id, const std::function<void(HWND)>& script) {
    templateId = id;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) script(m.hwnd);
    });
    return DialogBoxParamW(kit->templates, MAKEINTRESOURCEW(id), nullptr, Proc, reinterpret_cast<LPARAM>(&page));
  }

  static HWND Item(HWND d, int id) { return GetDlgItem(d, id); }
  static int Selected(HWND d, int id) { return int(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0)); }
  static std::u16string ItemText(HWND d, int id, int i) {
    WCHAR t[300] = {};
    SendDlgItemMessageW(d, id, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
    return t;
  }
  static int Items(HWND d, int id) { return int(SendDlgItemMessageW(d, id, CB_GETCOUNT, 0, 0)); }
  static int Find(HWND d, int id, const std::u16string& text) {
    for (int i = 0; i < Items(d, id); ++i)
      if (ItemText(d, id, i).rfind(text, 0) == 0) return i;
    return -1;
  }
  static void Press(HWND d, int id) { plat::ui::Click(Item(d, id)); }
};

constexpr size_t kImageRgb = 3878, kImageRgbSc = 4056, kSimMode = 3524, kSimProfile = 3526, kImageDest = 4402,
                 kImageDestSc = 4578, kCharDest = 4400, kCharDestSc = 4406, kGraphDest = 4404, kGraphDestSc = 4750;

TEST_F(ColourDialog, TheSourceOfAnObjectIsABuiltInEntryOrOneOfTheSheetsProfiles) {
  std::u16string shown;
  ASSERT_EQ(Run(122, [&](HWND d) {
              // The model's entries, then the sheet's three RGB source profiles.
              ASSERT_EQ(Items(d, 1504), 2 + 3);
              shown = ItemText(d, 1504, 4);
              plat::ui::Pick(Item(d, 1504), 4);
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(shown, u"cam1 (Camera) ");
  EXPECT_EQ(I16(kImageRgb), 258);
  EXPECT_EQ(Name(kImageRgbSc), u"Camera");
  EXPECT_EQ(Name(kImageRgbSc, 82), u"cam1");

  ASSERT_EQ(Run(122, [&](HWND d) {
              EXPECT_EQ(Selected(d, 1504), 4);  // the profile stays chosen
              plat::ui::Pick(Item(d, 1504), Find(d, 1504, u"sRGB"));
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(I16(kImageRgb), 1);
  // The record is cleared but for its name, the entry's text.
  EXPECT_EQ(Name(kImageRgbSc), u"sRGB");
  EXPECT_EQ(Name(kImageRgbSc, 82), u"");
}

TEST_F(ColourDialog, CancelPutsBackTheWholeRecord) {
  for (size_t i = 0; i < sizeof(OEMDEV); ++i) S()[i] = BYTE(i * 7);
  // A first visit stores what no entry showed; the second changes nothing
  // as it opens.
  ASSERT_EQ(Run(122, [&](HWND d) { Press(d, IDOK); }), IDOK);
  std::vector<BYTE> before;
  ASSERT_EQ(Run(122, [&](HWND d) {
              before.assign(S(), S() + sizeof(OEMDEV));
              plat::ui::Pick(Item(d, 1504), 3);
              plat::ui::Pick(Item(d, 1524), 1);
              Press(d, 1526);
              Press(d, 1475);
              EXPECT_NE(std::memcmp(before.data(), S(), sizeof(OEMDEV)), 0);
              Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(std::memcmp(before.data(), S(), sizeof(OEMDEV)), 0);
}

TEST_F(ColourDialog, AProfileThatIsGoneFallsBackToTheFirstEntryAtOnce) {
  // The destination profiles: one named in the sheet's list, one no longer.
  StoreField<INT16>(S(), kImageDest, 128);
  std::memcpy(S() + kImageDestSc, Profile(u"Gloss", u"GLOSS").data(), 172);
  StoreField<INT16>(S(), kCharDest, 128);
  std::memcpy(S() + kCharDestSc, Profile(u"Matte", u"matte").data(), 172);
  // A simulation profile whose position changed, and one that is gone.
  StoreField<INT16>(S(), kSimMode, 130);
  std::memcpy(S() + kSimProfile, Profile(u"Press B", u"PRESSB").data(), 172);
  Run(128, [&](HWND d) {
    EXPECT_EQ(ItemText(d, 1599, Selected(d, 1599)), u"gloss (Gloss) ");
    EXPECT_EQ(Selected(d, 1592), 0);
    EXPECT_EQ(I16(kCharDest), 0);  // stored while the dialog opened
    EXPECT_EQ(I16(kImageDest), 128);
    EXPECT_EQ(ItemText(d, 1524, Selected(d, 1524)), u"pressB (Press B) ");
    Press(d, IDCANCEL);
  });
  std::memcpy(S() + kSimProfile, Profile(u"Press C", u"pressC").data(), 172);
  StoreField<INT16>(S(), kSimMode, 130);
  Run(128, [&](HWND d) {
    EXPECT_EQ(Selected(d, 1524), 0);
    EXPECT_EQ(I16(kSimMode), 0);
    EXPECT_EQ(Name(kSimProfile), u"None");  // the first simulation entry's text
    Press(d, IDOK);
  });
}

TEST_F(ColourDialog, DefaultTakesTheMembersFieldsFromTheSheetDefaults) {
  StoreField<INT16>(S(), kImageDest, 128);
  std::memcpy(S() + kImageDestSc, Profile(u"Gloss", u"gloss").data(), 172);
  StoreField<INT16>(S(), kGraphDest, 128);
  std::memcpy(S() + kGraphDestSc, Profile(u"Gloss", u"gloss").data(), 172);
  S()[3511] = 3;  // Image colour matching: Match
  Run(2589, [&](HWND d) {
    Press(d, 1032);
    Press(d, IDOK);
  });
  const BYTE* defaults = doc.data() + sheet::kDocDefaults;
  // The records and blocks come from the defaults; the destination modes stay.
  EXPECT_EQ(std::memcmp(S() + kImageDestSc, defaults + kImageDestSc, 172), 0);
  EXPECT_EQ(std::memcmp(S() + kGraphDestSc, defaults + kGraphDestSc, 172), 0);
  EXPECT_EQ(Name(kImageDestSc, 82), u"");
  EXPECT_EQ(S()[3511], defaults[3511]);
  EXPECT_EQ(S()[3511], 1);  // the sample model's default: Img_Photographic
  EXPECT_EQ(I16(kImageDest), 128);
  EXPECT_EQ(I16(kGraphDest), 128);
}

// Default takes the printer's stored defaults when they are a whole record,
// else the model's.
TEST_F(ColourDialog, DefaultPrefersThePrintersStoredDefaults) {
  plat::testing::TempStore store;
  plat::settings::SetAdministrator(true);
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  std::u16string driver = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  di.pName = driver.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  std::u16string name = u"Office", port = u"IP_192.0.2.10";
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(printer, nullptr);
  uips.hPrinter = printer;
  // The model's defaults, as Default fills the sheet's record without a
  // stored value.
  Run(2589, [&](HWND d) {
    Press(d, 1032);
    Press(d, IDCANCEL);
  });
  const BYTE* defaults = doc.data() + sheet::kDocDefaults;
  ASSERT_EQ(defaults[3511], 1);  // Image colour matching: Img_Photographic
  std::vector<BYTE> stored(defaults, defaults + sizeof(OEMDEV));
  stored[3511] = 0;  // Img_Vivid
  struct Case {
    const char* what;
    DWORD bytes;
    BYTE want;
  } cases[] = {{"a whole record", DWORD(sizeof(OEMDEV)), 0}, {"four bytes short", DWORD(sizeof(OEMDEV) - 4), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetPrinterDataW(printer, u"DefaultOEMDEV", REG_BINARY, stored.data(), c.bytes), DWORD(ERROR_SUCCESS));
    S()[3511] = 3;
    Run(2589, [&](HWND d) {
      Press(d, 1032);
      Press(d, IDOK);
    });
    EXPECT_EQ(S()[3511], c.want);
  }
  ClosePrinter(printer);
}

TEST_F(ColourDialog, ALockedSheetShowsTheSettingsButTakesNoChange) {
  uips.dwFlags = DM_NOPERMISSION;
  Run(124, [&](HWND d) {
    for (int id : {1504, 1354, 1332, 1509, 1353, 1334, 1330, 1477, 1475, 1524, 1526, 1627, 1528, 1393, 1032})
      EXPECT_FALSE(IsWindowEnabled(Item(d, id))) << id;
    EXPECT_TRUE(IsWindowEnabled(Item(d, IDOK)));
    Press(d, IDCANCEL);
  });
}

// Member 123 runs variant A on models of family 3, which locks only the
// combos, the pair and Default; variant B also greys the labels. Its
// activation shows the settings again; a deactivation does nothing.
TEST_F(ColourDialog, Member123LocksByFamilyAndShowsAgainWhenActivated) {
  // This library's own dialog hook over the packaged libraries, so the
  // test sets the model's family.
  HINSTANCE savedInstance = g_hDDInstance;
  g_hDDInstance = kit->dd;
  devdlg::BuildDeviceDialogDataIn(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  hook = DDProc_DlgProc;
  uips.dwFlags = DM_NOPERMISSION;
  for (INT32 family : {3, 1}) {
    SCOPED_TRACE(family);
    g_pModelTable->nColorSettingDlgType = family;
    Run(123, [&](HWND d) {
      for (int id : {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1477, 1475, 1032})
        EXPECT_FALSE(IsWindowEnabled(Item(d, id))) << id;
      for (int id : {1501, 1502, 1468, 1506, 1507, 1465, 1473}) EXPECT_EQ(IsWindowEnabled(Item(d, id)), family == 3) << id;
      Press(d, IDCANCEL);
    });
  }
  uips.dwFlags = 0;
  S()[3523] = 1;  // Graphics as Image
  Run(123, [&](HWND d) {
    ASSERT_EQ(IsDlgButtonChecked(d, 1477), BST_CHECKED);
    S()[3523] = 0;  // changed behind the dialog, as another window does
    INT32 handled = 0;
    EXPECT_EQ(DDProc_DlgProc(123, d, WM_ACTIVATE, WA_INACTIVE, 0, &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(IsDlgButtonChecked(d, 1477), BST_CHECKED);
    SendMessageW(d, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 1475), BST_CHECKED);
    Press(d, IDCANCEL);
  });
  devdlg::FreeDeviceDialogData();
  g_hDDInstance = savedInstance;
}

TEST_F(ColourDialog, TheSameAsPairCopiesTheChosenObjectsSettings) {
  StoreField<INT16>(S(), kImageRgb, 1);  // sRGB
  S()[3511] = 1, S()[3512] = 2, S()[3513] = 0;
  StoreField<INT16>(S(), 3880, 0);  // Text: device RGB
  S()[3515] = 0, S()[3516] = 1, S()[3517] = 2;
  S()[3523] = 0;
  Run(124, [&](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, 1475), BST_CHECKED);
    Press(d, 1477);
    Press(d, IDOK);
  });
  EXPECT_EQ(S()[3523], 1);
  EXPECT_EQ(I16(3882), 1);
  EXPECT_EQ(S()[3519], 1);  // matching of the Image
  EXPECT_EQ(S()[3520], 2);  // its halftone
  // The record is named after the entry of the Graphics list.
  EXPECT_EQ(Name(4228), u"sRGB");
}

TEST_F(ColourDialog, AFaxSheetOffersTheShortSourceListsWithoutProfiles) {
  Kit fax("ZEMRAS");
  ASSERT_NE(fax.hook, nullptr);
  hook = fax.hook;
  // The fax UI core's block: layout byte 0, the settings in its DEVMODE.
  std::vector<BYTE> block(sheet::kFaxTrayMedia + 1720);
  std::vector<BYTE> devmode(sheet::kFaxDevmodeDevOptions + sizeof(DevOptionArea));
  BYTE* dmp = devmode.data();
  std::memcpy(block.data() + sheet::kFaxDevmode, &dmp, sizeof dmp);
  StoreField<INT32>(block.data(), sheet::kFaxChangeAllowed, 1);
  page.lParam = reinterpret_cast<LPARAM>(block.data());
  templateId = 123;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    HWND d = m.hwnd;
    EXPECT_EQ(Items(d, 1504), 2);
    EXPECT_EQ(Items(d, 1509), 2);
    plat::ui::Pick(Item(d, 1509), 1);
    Press(d, IDOK);
  });
  ASSERT_EQ(DialogBoxParamW(fax.templates, MAKEINTRESOURCEW(123), nullptr, Proc, reinterpret_cast<LPARAM>(&page)), IDOK);
  const BYTE* s = devmode.data() + sheet::kFaxDevmodeSettings;
  EXPECT_EQ(LoadField<INT16>(s, 3880), 1);
}


// The column headings of the tray media dialog's list, left to right.
std::vector<std::u16string> TrayListHeadings(HWND d) {
  std::vector<std::u16string> out;
  HWND list = GetDlgItem(d, 1844);
  for (int i = 0; i < 16; ++i) {
    WCHAR text[64] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = 63;
    if (!SendMessageW(list, LVM_GETCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c))) break;
    out.push_back(text);
  }
  return out;
}

// ---- The dialogs' data is built when a dialog first needs it. Each case
// loads the user-interface library, which attaches its device library from
// the package folder, and opens one device dialog first thing: it shows the
// model's texts and lists.
class FirstDialogAfterLoad : public ColourDialog {
 protected:
  HMODULE ui = nullptr;

  // Loads the libraries afresh: the device library the user-interface
  // library attached, then its template library and hook by name.
  void Load() {
    kit.reset();
    if (ui) FreeLibrary(ui);
    ui = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_U.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    kit = std::make_unique<Kit>("ZEMRAW");
    ASSERT_NE(kit->hook, nullptr);
    hook = kit->hook;
  }
  void TearDown() override {
    ColourDialog::TearDown();
    if (ui) FreeLibrary(ui);
  }

  static std::u16string Caption(HWND d) {
    WCHAR text[64] = {};
    GetWindowTextW(d, text, 63);
    return text;
  }
};

TEST_F(FirstDialogAfterLoad, EachDeviceDialogShowsTheModelsData) {
  // The tray media dialog's model switches come from the device options.
  auto* area = reinterpret_cast<DevOptionArea*>(doc.data() + sheet::kDocDevOptions);
  for (TrayMediaRecord& t : area->Trays) t.nOrientation = 1, t.nMediaType = 2, t.nPaperSize = 1;
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"colour setting lists and texts",
       [&] {
         Run(122, [&](HWND d) {
           EXPECT_EQ(Caption(d), u"Color Setting");
           // The model's two Image sources with their texts, then the sheet's profiles.
           ASSERT_EQ(Items(d, 1504), 2 + 3);
           EXPECT_EQ(ItemText(d, 1504, 1), u"Adobe RGB (1998)");
           EXPECT_EQ(ItemText(d, 1524, 1), u"SWOP");
           Press(d, IDCANCEL);
         });
       }},
      {"colour setting defaults",
       [&] {
         S()[3511] = 3;
         Run(2589, [&](HWND d) {
           Press(d, 1032);
           Press(d, IDOK);
         });
         EXPECT_EQ(S()[3511], 1);  // the sample model's default: Img_Photographic
       }},
      {"tray media model, lists and headings",
       [&] {
         HWND sheetWindow =
             CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
         HWND configure =
             CreateWindowExW(0, u"#32770", u"", WS_CHILD, 0, 0, 500, 400, sheetWindow, nullptr, nullptr, nullptr);
         SetWindowLongPtrW(configure, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
         bool opened = false;
         plat::ui::OnModal([&](plat::ui::Modal& m) {
           if (m.kind != plat::ui::ModalKind::Dialog) return;
           HWND d = m.hwnd;
           opened = true;
           EXPECT_EQ(Caption(d), u"Media Type Setting");
           EXPECT_EQ(TrayListHeadings(d), (std::vector<std::u16string>{u"Tray", u"Size", u"Orientation", u"Type",
                                                                      u"Weight", u"Colour", u"Holes"}));
           EXPECT_EQ(SendDlgItemMessageW(d, 1844, LVM_GETITEMCOUNT, 0, 0), 3);
           EXPECT_GT(Items(d, 1086), 0);  // the model's media weights
           Press(d, IDCANCEL);
         });
         INT32 handled = 0;
         EXPECT_EQ(hook(156, configure, WM_COMMAND, 1847, 0, &handled), 0);
         EXPECT_TRUE(opened);
         DestroyWindow(sheetWindow);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load();
    c.open();
  }
}

// ---- The tray media dialog: this library's procedures over the packaged
// template and user-interface libraries, with the model's switches set per
// case.
class TrayDialog : public ::testing::Test {
 protected:
  HMODULE packaged = nullptr;
  HINSTANCE savedInstance = g_hDDInstance;
  std::vector<BYTE> doc = std::vector<BYTE>(sheet::kDocBlockBytes);
  std::unique_ptr<OEMDEV> settings = std::make_unique<OEMDEV>();
  OEMUIPSPARAM uips{};
  DEVMODEW dm{};
  PROPSHEETPAGEW context{};
  HWND sheetWindow = nullptr, page = nullptr;
  static inline int changed = 0;
  static inline WNDPROC sheetProc = nullptr;

  static LRESULT CALLBACK SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == PSM_CHANGED) ++changed;
    return CallWindowProcW(sheetProc, w, m, wp, lp);
  }

  void SetUp() override {
    const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
    packaged = LoadLibraryW(plat::Utf8ToUtf16(dir + "ZEMRAW_D.DLL").c_str());
    ASSERT_NE(packaged, nullptr);
    // The user-interface library is found beside the packaged library.
    g_hDDInstance = packaged;
    g_hDlgTemplateLib = LoadLibraryW(plat::Utf8ToUtf16(dir + "ZEMRAW_S.DLL").c_str());
    devdlg::BuildDeviceDialogDataIn(plat::Utf8ToUtf16(dir).c_str());
    ASSERT_NE(g_pModelTable, nullptr);
    doc[0] = 1, doc[1] = 1;
    uips.cbSize = sizeof uips;
    uips.pOEMDM = settings.get();
    uips.pPublicDM = &dm;
    dm.dmSize = sizeof dm;
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(doc.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    context.dwSize = sizeof context;
    context.lParam = reinterpret_cast<LPARAM>(doc.data());
    for (TrayMediaRecord& t : Area()->Trays) t.nOrientation = 1, t.nMediaType = 2, t.nPaperSize = 1;
    sheetWindow = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    sheetProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(sheetWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SheetProc)));
    page = CreateWindowExW(0, u"#32770", u"", WS_CHILD, 0, 0, 500, 400, sheetWindow, nullptr, nullptr, nullptr);
    changed = 0;
  }
  void TearDown() override {
    plat::ui::OnModal({});
    if (sheetWindow) DestroyWindow(sheetWindow);
    devdlg::FreeDeviceDialogData();
    if (g_hDlgTemplateLib) FreeLibrary(g_hDlgTemplateLib);
    g_hDlgTemplateLib = nullptr;
    g_hDDInstance = savedInstance;
    if (packaged) FreeLibrary(packaged);
  }

  DevOptionArea* Area() { return reinterpret_cast<DevOptionArea*>(doc.data() + sheet::kDocDevOptions); }

  // Opens the dialog as the page's button does, with SCRIPT as the user.
  void Open(const std::function<void(HWND)>& script) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) script(m.hwnd);
    });
    EXPECT_EQ(OpenTrayMediaSettingDlg(page, &context, nullptr), 0);
  }

  static std::vector<std::u16string> Headings(HWND d) { return TrayListHeadings(d); }
  static int Rows(HWND d) { return int(SendDlgItemMessageW(d, 1844, LVM_GETITEMCOUNT, 0, 0)); }
  static std::u16string Cell(HWND d, int row, int column) {
    WCHAR text[64] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 63;
    SendDlgItemMessageW(d, 1844, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  static bool Shown(HWND d, int id) {
    HWND c = GetDlgItem(d, id);
    return c && IsWindowVisible(c) && IsWindowEnabled(c);
  }
};

TEST_F(TrayDialog, EachKindShowsItsColumnsAndCombos) {
  struct Case {
    INT32 type;
    bool weight, colour, hole;
    std::vector<std::u16string> headings;
    std::vector<int> shown, hidden;
    bool lastFills;
  };
  const std::vector<Case> cases = {
      {1, true, true, true, {u"Tray", u"Size", u"Orientation", u"Type", u"Weight", u"Colour", u"Holes"},
       {1860, 1862, 1003, 1086, 1091, 1094}, {3255, 3256, 3257, 3258}, true},
      {1, false, true, false, {u"Tray", u"Size", u"Orientation", u"Type", u"Colour"}, {1860, 1862, 1003, 1091},
       {1084, 1086, 1097, 1094, 3257}, false},
      {2, true, true, true, {u"Tray", u"Size", u"Orientation", u"Type", u"Colour", u"Holes"},
       {1860, 1862, 1003, 1091, 1094}, {1086}, true},
      {3, true, true, true, {u"Tray", u"Size", u"Orientation", u"Type"}, {1860, 1862, 1003}, {1091, 1094}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " weight " + std::to_string(c.weight) + " hole " +
                 std::to_string(c.hole));
    g_pModelTable->nMediaTypeDlgType = c.type;
    g_pModelTable->bMediaWeight = c.weight;
    g_pModelTable->bMediaColor = c.colour;
    g_pModelTable->bMediaPrePunched = c.hole;
    bool opened = false;
    Open([&](HWND d) {
      opened = true;
      EXPECT_EQ(Headings(d), c.headings);
      for (int id : c.shown) EXPECT_TRUE(Shown(d, id)) << id;
      for (int id : c.hidden) EXPECT_FALSE(Shown(d, id)) << id;
      // The automatic tray is not listed; the rows show the trays' media.
      ASSERT_EQ(Rows(d), 3);
      EXPECT_EQ(Cell(d, 2, 0), u"Bypass Tray");
      EXPECT_EQ(Cell(d, 0, 2), u"Portrait");
      HWND list = GetDlgItem(d, 1844);
      RECT client{};
      GetClientRect(list, &client);
      int sum = 0;
      for (size_t i = 0; i < c.headings.size(); ++i) sum += int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
      EXPECT_EQ(sum == client.right - client.left, c.lastFills) << sum;
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_TRUE(opened);
  }
  // A kind the model does not know opens nothing.
  g_pModelTable->nMediaTypeDlgType = 4;
  bool opened = false;
  Open([&](HWND) { opened = true; });
  EXPECT_FALSE(opened);
}

TEST_F(TrayDialog, CancelPutsBackTheTraysAndOkTellsTheSheet) {
  g_pModelTable->nMediaTypeDlgType = 1;
  g_pModelTable->bMediaWeight = g_pModelTable->bMediaColor = g_pModelTable->bMediaPrePunched = 1;
  std::vector<TrayMediaRecord> before;
  Open([&](HWND d) {
    // The tray keys and ids the list wrote stay; the fields go back.
    before.assign(std::begin(Area()->Trays), std::end(Area()->Trays));
    plat::ui::Pick(GetDlgItem(d, 1862), 1);
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED;
    SendDlgItemMessageW(d, 1844, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    plat::ui::Pick(GetDlgItem(d, 1094), 1);
    EXPECT_EQ(Area()->Trays[0].nOrientation, 2);
    EXPECT_EQ(Area()->Trays[1].nHoles, 1);
    EXPECT_EQ(Cell(d, 0, 2), u"Landscape");
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(std::memcmp(before.data(), Area()->Trays, sizeof Area()->Trays), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Area()->Trays[0].reserved_0)), "InTray1");
  EXPECT_EQ(changed, 0);
  // OK keeps the records as they are and offers the sheet's Apply, even
  // without a change.
  Open([&](HWND d) { plat::ui::Click(GetDlgItem(d, IDOK)); });
  EXPECT_EQ(changed, 1);
}

TEST_F(TrayDialog, ALockedSheetShowsTheTraysButTakesNoChange) {
  g_pModelTable->nMediaTypeDlgType = 2;
  g_pModelTable->bMediaColor = g_pModelTable->bMediaPrePunched = 1;
  uips.dwFlags = DM_NOPERMISSION;
  Open([&](HWND d) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int id : {1844, 1860, 1862, 1003, 1091, 1094}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, id))) << id;
      SendMessageW(d, WM_ACTIVATE, WA_ACTIVE, 0);
    }
    EXPECT_EQ(Rows(d), 3);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
}

// The rules refuse every change while the test says so.
int g_refusals = 0;
int RefusingConstraints(int, HWND, void*, WORD controlId, int) {
  if (controlId) ++g_refusals;
  return controlId ? 101 : 0;
}

TEST_F(TrayDialog, AChoiceTheRulesRefuseOrWithoutATrayChangesNothing) {
  g_pModelTable->nMediaTypeDlgType = 3;
  g_refusals = 0;
  Open([&](HWND d) {
    const std::u16string size = Cell(d, 0, 1);
    const LRESULT shown = SendDlgItemMessageW(d, 1860, CB_GETCURSEL, 0, 0);
    ASSERT_GE(shown, 0);
    devdlg::g_ColorDlgState.doConstraints = RefusingConstraints;
    plat::ui::Pick(GetDlgItem(d, 1860), shown == 0 ? 1 : 0);
    EXPECT_EQ(g_refusals, 1);
    // The tray, its row and the combo keep the size it had.
    EXPECT_EQ(Area()->Trays[0].nPaperSize, 1);
    EXPECT_EQ(Cell(d, 0, 1), size);
    EXPECT_EQ(SendDlgItemMessageW(d, 1860, CB_GETCURSEL, 0, 0), shown);
    EXPECT_EQ(SendDlgItemMessageW(d, 1844, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0);
    // With no tray chosen, a choice reaches no tray and asks no rule.
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendDlgItemMessageW(d, 1844, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&none));
    ASSERT_EQ(SendDlgItemMessageW(d, 1844, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
    const std::vector<TrayMediaRecord> before(std::begin(Area()->Trays), std::end(Area()->Trays));
    plat::ui::Pick(GetDlgItem(d, 1862), 1);
    EXPECT_EQ(g_refusals, 1);
    EXPECT_EQ(std::memcmp(before.data(), Area()->Trays, sizeof Area()->Trays), 0);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
}

// A model with more trays than the device settings keep lists the first
// ten and writes nothing past the tenth record.
TEST_F(TrayDialog, AModelWithMoreTraysThanRecordsListsTheFirstTen) {
  modeltest::TempDir dir;
  std::string trays = "table InTray record 156 nochain\n  entry InTrayAuto wide \"Auto\" value 7 @24 u32 1\n";
  for (int i = 1; i <= 12; ++i)
    trays += "  entry InTray" + std::to_string(i) + " wide \"Tray " + std::to_string(i) + "\" value " +
             std::to_string(256 + i) + " @24 u32 1\n";
  modeltest::Compile(dir, "file model\ntable FeatureSetting pairs\n  pair Dlg_MediaType TYPE3\nend\n" + trays + "end\n",
                     "ZEMRAW_D.WRB");
  devdlg::FreeDeviceDialogData();
  devdlg::BuildDeviceDialogDataIn(modeltest::Wide(dir.path().string() + "/").c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  Area()->EncryptionKey = 0x5A5A;
  Open([&](HWND d) {
    ASSERT_EQ(Rows(d), 10);
    EXPECT_EQ(Cell(d, 9, 0), u"Tray 10");
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Area()->Trays[9].reserved_0)), "InTray10");
  EXPECT_EQ(LoadField<INT32>(Area()->Trays[9].reserved_0, 32), 266);
  EXPECT_EQ(Area()->EncryptionKey, 0x5A5A);
}

}  // namespace
