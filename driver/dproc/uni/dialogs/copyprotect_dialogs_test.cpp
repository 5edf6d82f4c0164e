// The copy-protect dialogs as the Stamp page opens them (its copy-protect
// button) and as a user drives them, with the sample model's lists, limits
// and messages; the device's registered stamp names through the device
// simulator. The model variants (dialog types 2 and 3, copy protection the
// driver draws) run the dialogs over the test's own model table.
#include "dialogs/copyprotect_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/stop_icons.h"
#include "core/text.h"
#include "devsvc_api.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_service.h"
#include "device_sim.h"
#include "dialogs/sample_printer.h"
#include "model/default_settings.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/option_texts.h"
#include "model/text_box_limits.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "plat/gdi.h"
#include "settings/device_library.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;

constexpr int kEditButton = 1166, kTabs = 2125;

class CopyProtect : public PageSheet {
 protected:
  plat::testing::TempStore store;
  PROPSHEETPAGEW psp{};
  ModelTable savedModel{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    savedModel = *g_pModelTable;
    s().bCopyProtect = 1;
  }
  void TearDown() override {
    *g_pModelTable = savedModel;
    PageSheet::TearDown();
  }
  BYTE* Ui() { return GetSheetUiState(&psp); }

  // Opens the library's Stamp page and clicks its copy-protect button; every
  // dialog that opens (the editor and those its buttons open) runs the
  // script. The page finds the dialogs by their export names.
  void RunFromStampPage(std::function<void(HWND)> script) {
    HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(library, nullptr);
    auto page = reinterpret_cast<DLGPROC>(GetProcAddress(library, "Prc_DocWOProc"));
    ASSERT_TRUE(page);
    const HINSTANCE saved = g_hInstance;
    g_hInstance = library;
    OpenSingle(104, page);
    EXPECT_TRUE(IsWindowEnabled(Ctl(kEditButton))) << "the Stamp page offers its copy-protect button";
    bool shown = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      shown = true;
      script(m.hwnd);
    });
    Click(kEditButton);
    plat::ui::OnModal({});
    EXPECT_TRUE(shown);
    DestroyWindow(sheet);
    sheet = nullptr;
    g_hInstance = saved;
    FreeLibrary(library);
  }

  // Runs a dialog of this test's own library over the sheet; message boxes
  // take their default answer.
  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && script) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }

  // The control of the dialog, or of its tab page in front.
  static HWND Item(HWND d, int id) {
    if (HWND c = GetDlgItem(d, id)) return c;
    for (HWND w = GetWindow(d, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (IsWindowVisible(w))
        if (HWND c = GetDlgItem(w, id)) return c;
    return nullptr;
  }
  static bool Is(HWND d, int id) { return GetDlgItem(d, id) != nullptr; }
  static void Press(HWND d, int id) { plat::ui::Click(Item(d, id)); }
  static void TypeIn(HWND d, int id, const std::u16string& t) { plat::ui::Type(Item(d, id), t); }
  static bool On(HWND d, int id) { return SendMessageW(Item(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static bool Enabled(HWND d, int id) { return Item(d, id) && IsWindowEnabled(Item(d, id)); }
  static bool Shown(HWND d, int id) { return Item(d, id) && IsWindowVisible(Item(d, id)); }
  static std::u16string Text(HWND d, int id) {
    WCHAR t[128] = {};
    GetWindowTextW(Item(d, id), t, 128);
    return t;
  }
  static void Tab(HWND d, int index) {
    plat::ui::ClickTab(GetDlgItem(d, kTabs), index);
    plat::ui::Pump();
  }
  static int CurrentTab(HWND d) { return int(SendDlgItemMessageW(d, kTabs, TCM_GETCURSEL, 0, 0)); }
  static bool Ended(HWND d) {
    INT_PTR r = 0;
    return plat::ui::DialogEnded(d, &r);
  }
  static int Focus() { return GetDlgCtrlID(GetFocus()); }
  static std::u16string LastMessage() {
    const auto boxes = plat::ui::MessageBoxes();
    return boxes.empty() ? u"" : boxes.back().text;
  }
  static std::string Narrow(const std::u16string& t) { return plat::Utf16ToUtf8(t); }
  // The key of the row of a combo's entry.
  static std::string KeyAt(HWND combo, LRESULT i) {
    const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    return o && LRESULT(o) != CB_ERR ? o->szKey : "";
  }
  static std::string SelectedKey(HWND d, int id) {
    HWND c = Item(d, id);
    return KeyAt(c, SendMessageW(c, CB_GETCURSEL, 0, 0));
  }
  static bool PickKey(HWND d, int id, const std::string& key) {
    HWND c = Item(d, id);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i)
      if (KeyAt(c, i) == key) {
        plat::ui::Pick(c, int(i));
        return true;
      }
    return false;
  }
  static std::vector<std::u16string> Entries(HWND d, int id) {
    std::vector<std::u16string> out;
    HWND c = Item(d, id);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[64] = {};
      SendMessageW(c, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      out.push_back(t);
    }
    return out;
  }
};

// --- Print items ---

// A record that prints nothing starts with the fixed string 1; the start
// number shows eight digits unless the flag says otherwise, the date and
// time their format rows' texts without brackets.
TEST_F(CopyProtect, PrintItemsStartWithTheStringAndShowTheirNumbers) {
  struct Case {
    INT32 digit, number;
    std::u16string start;
  } cases[] = {{0, 42, u"00000042"}, {1, 42, u"42"}, {0, 99999999, u"99999999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    s().bStamp = s().bTimeDate = s().bSerialNo = s().bDistributionNumber = s().bJobNumber = 0;
    s().nStampType = 1, s().nFixedStamp = 7, s().nRecordStamp = 3;
    s().bDigit = c.digit, s().dwStartNumber = c.number;
    s().CP_DateTime.wDateFormat = 2, s().CP_DateTime.bTimeFormat = 1, s().CP_DateTime.wTimeFormat = 2;
    std::u16string start, date;
    bool stringOn = false, dateButton = true;
    std::string chosen;
    RunFromStampPage([&](HWND d) {
      stringOn = On(d, 2128);
      chosen = SelectedKey(d, 2129);
      start = Text(d, 2137);
      date = Text(d, 2132);
      dateButton = Enabled(d, 2133);
      Press(d, IDOK);
    });
    EXPECT_TRUE(stringOn);
    EXPECT_EQ(chosen, "CPE_InvalidCopy");
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(date, u"12/18/26 14:45");
    EXPECT_FALSE(dateButton) << "the date format follows the date item";
    EXPECT_EQ(+s().bStamp, 1);
    EXPECT_EQ(+s().nStampType, 0);
    EXPECT_EQ(+s().nFixedStamp, 1);
  }
}

// Clearing the date and then the string leaves no item: switching tabs
// warns, brings back the string (the item cleared last) and keeps the tab;
// OK is refused the same way.
TEST_F(CopyProtect, LeavingWithoutAPrintItemIsRefused) {
  s().bStamp = 1, s().bTimeDate = 1, s().bSerialNo = s().bDistributionNumber = s().bJobNumber = 0;
  int tabAfter = -1, focus = 0;
  bool stringBack = false, dateBack = true, open = false;
  size_t boxes = 0;
  RunFromStampPage([&](HWND d) {
    Press(d, 2130);
    Press(d, 2128);
    Tab(d, 1);
    tabAfter = CurrentTab(d);
    stringBack = On(d, 2128);
    dateBack = On(d, 2130);
    focus = Focus();
    Press(d, 2128);
    Press(d, IDOK);
    open = !Ended(d);
    boxes = plat::ui::MessageBoxes().size();
    Press(d, 2134);
    Press(d, IDOK);
  });
  EXPECT_EQ(tabAfter, 0);
  EXPECT_TRUE(stringBack);
  EXPECT_FALSE(dateBack);
  EXPECT_EQ(focus, 2128);
  EXPECT_TRUE(open);
  EXPECT_EQ(boxes, 2u);
  EXPECT_EQ(LastMessage(), u"Choose at least one item to print.");
  EXPECT_EQ(+s().bSerialNo, 1);
  EXPECT_EQ(+s().bTimeDate, 0);
}

// The format and start number buttons open their dialogs on the print
// items' own fields; what they store shows in the previews.
TEST_F(CopyProtect, FormatAndStartNumberDialogsEditThePrintItems) {
  s().bStamp = 1, s().bTimeDate = 1, s().bDistributionNumber = 1;
  s().CP_DateTime.wDateFormat = 0, s().CP_DateTime.bTimeFormat = 0;
  s().DPE_DateTime.wDateFormat = 4;
  s().dwStartNumber = 5, s().bDigit = 1, s().dwHFE_StartNumber = 6;
  std::u16string date, start;
  RunFromStampPage([&](HWND d) {
    if (GetDlgItem(d, 2085)) {  // the date/time format dialog
      PickKey(d, 2085, "DateFormat_MMDDYY");
      Press(d, IDOK);
      return;
    }
    if (GetDlgItem(d, 2169)) {  // the distribution number dialog
      TypeIn(d, 2109, u"777");
      Press(d, 2167);
      Press(d, IDOK);
      return;
    }
    Press(d, 2133);
    Press(d, 2138);
    date = Text(d, 2132);
    start = Text(d, 2137);
    Press(d, IDOK);
  });
  EXPECT_EQ(start, u"00000777");
  EXPECT_EQ(s().dwStartNumber, 777);
  EXPECT_EQ(s().dwHFE_StartNumber, 6);
  EXPECT_EQ(s().CP_DateTime.wDateFormat, 2);
  EXPECT_EQ(s().DPE_DateTime.wDateFormat, 4) << "the date and page number stamp keeps its format";
  EXPECT_EQ(date, u"12/18/26");
}

// --- Composition ---

// Copy protection enables its group and disables the stamp's; the stamp
// radio swaps them. Choices are stored at once, kept by OK and put back by
// Cancel.
TEST_F(CopyProtect, CompositionSwapsItsGroupsAndStoresItsChoices) {
  s().bCompositeMethod = 1;
  s().nCPE_SS_Placement = 0, s().nCPE_SS_Color = 1, s().nBackPattern = 1;
  bool effectBefore = false, stampBefore = true, effectAfter = true, stampAfter = false;
  RunFromStampPage([&](HWND d) {
    Tab(d, 1);
    effectBefore = Enabled(d, 2151);
    stampBefore = Enabled(d, 2161);
    Press(d, 2148);
    effectAfter = Enabled(d, 2151);
    stampAfter = Enabled(d, 2161);
    PickKey(d, 2161, "CPE_SS_Back");
    PickKey(d, 2105, "CPE_SS_Cyan");
    Press(d, IDOK);
  });
  EXPECT_TRUE(effectBefore);
  EXPECT_FALSE(stampBefore);
  EXPECT_FALSE(effectAfter);
  EXPECT_TRUE(stampAfter);
  EXPECT_EQ(+s().bCompositeMethod, 0);
  EXPECT_EQ(+s().nCPE_SS_Placement, 1);
  EXPECT_EQ(s().nCPE_SS_Color, 7);

  const OEMDEV before = s();
  RunFromStampPage([&](HWND d) {
    Press(d, 2139);
    Tab(d, 1);
    Press(d, 2147);
    PickKey(d, 2155, "CPE_CP_Pattern6");
    PickKey(d, 2157, "CPE_CP_Magenta");
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof(OEMDEV)), 0) << "Cancel puts back every change";
}

// The copy-protect colour and density dialog: the model's limits -1 to 2
// label the ends; "1a" leaves 1 and moves the trackbar; a density or a
// contrast out of range is refused at OK with the model's message; the
// trackbar writes the edit. Default in the composition page takes the
// densities and the contrast back; the stamp's dialog has no contrast.
TEST_F(CopyProtect, ColourAndDensityDialogsKeepTheirRanges) {
  s().bCompositeMethod = 1;
  s().nCPE_CP_Color = 1, s().nCPE_CP_Density = 0, s().nCPE_CP_Contrast = 0;
  std::u16string lower, upper, typed, densityWarning, contrastWarning;
  LRESULT thumb = 0, limit = 0;
  bool stayed = false;
  int focus = 0;
  INT16 stored = 0;
  RunFromStampPage([&](HWND d) {
    if (GetDlgItem(d, 2092)) {  // copy-protect colour and density
      lower = Text(d, 2097);
      upper = Text(d, 2098);
      limit = SendDlgItemMessageW(d, 2095, EM_GETLIMITTEXT, 0, 0);
      TypeIn(d, 2095, u"1a");
      typed = Text(d, 2095);
      thumb = SendDlgItemMessageW(d, 2094, TBM_GETPOS, 0, 0);
      stored = s().nCPE_CP_Density;
      TypeIn(d, 2095, u"5");
      Press(d, IDOK);
      stayed = !Ended(d);
      focus = Focus();
      densityWarning = LastMessage();
      SendDlgItemMessageW(d, 2094, TBM_SETPOS, TRUE, -1);
      SendMessageW(d, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(GetDlgItem(d, 2094)));
      TypeIn(d, 2101, u"3");
      Press(d, IDOK);
      contrastWarning = LastMessage();
      TypeIn(d, 2101, u"-2");
      PickKey(d, 2092, "CPE_CP_Cyan");
      Press(d, IDOK);
      return;
    }
    Tab(d, 1);
    Press(d, 2158);
    Press(d, IDOK);
  });
  EXPECT_EQ(lower, u"-1");
  EXPECT_EQ(upper, u"+2");
  EXPECT_EQ(limit, 2);
  EXPECT_EQ(typed, u"1");
  EXPECT_EQ(thumb, 1);
  EXPECT_EQ(stored, 1);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(focus, 2095);
  EXPECT_NE(densityWarning.find(u"Enter a density from -1 to 2."), std::u16string::npos) << Narrow(densityWarning);
  EXPECT_NE(contrastWarning.find(u"Enter a contrast from -2 to 2."), std::u16string::npos) << Narrow(contrastWarning);
  EXPECT_EQ(s().nCPE_CP_Density, -1) << "the trackbar's position";
  EXPECT_EQ(s().nCPE_CP_Contrast, -2);
  EXPECT_EQ(s().nCPE_CP_Color, 7);

  s().bCompositeMethod = 0, s().nCPE_SS_Density = 0;
  std::u16string stampUpper;
  bool contrastThere = true;
  RunFromStampPage([&](HWND d) {
    if (GetDlgItem(d, 2108)) {  // the stamp's colour and density
      stampUpper = Text(d, 2112);
      contrastThere = GetDlgItem(d, 2100) != nullptr;
      TypeIn(d, 2109, u"2");
      Press(d, IDOK);
      return;
    }
    Tab(d, 1);
    Press(d, 2164);
    Press(d, IDOK);
  });
  EXPECT_EQ(stampUpper, u"+2");
  EXPECT_FALSE(contrastThere);
  EXPECT_EQ(s().nCPE_SS_Density, 2);

  RunFromStampPage([&](HWND d) {
    Tab(d, 1);
    Press(d, 1032);
    Press(d, IDOK);
  });
  EXPECT_EQ(s().nCPE_CP_Density, g_DefaultDocSettings.nCPE_CP_Density);
  EXPECT_EQ(s().nCPE_CP_Contrast, g_DefaultDocSettings.nCPE_CP_Contrast);
  EXPECT_EQ(s().nCPE_SS_Density, g_DefaultDocSettings.nCPE_SS_Density);
}

// --- The device's registered stamps ---

struct DeviceStamp {
  UINT32 number;
  BYTE inUse;
  std::string name;  // written whole, without an end mark when it fills the field
};
std::vector<uint8_t> DeviceStampList(INT16 count, const std::vector<DeviceStamp>& stamps) {
  std::vector<uint8_t> list(kDevsvcCopyProtectBytes, 0);
  std::memcpy(list.data(), &count, 2);
  for (size_t i = 0; i < stamps.size() && i < 8; ++i) {
    uint8_t* e = list.data() + 48 * i;
    std::memcpy(e + 4, &stamps[i].number, 4);
    e[8] = stamps[i].inUse;
    std::memcpy(e + 9, stamps[i].name.data(), std::min<size_t>(stamps[i].name.size(), 39));
  }
  return list;
}

// The refresh button asks the device (its simulator) for the names of its
// registered stamps: a name in use marks its slot's entry with "*", and
// choosing it stores a registered stamp. Hostile lists (a count past the
// record, names filling their whole field, bytes that are not UTF-8, slots
// that do not exist) name at most their own slots, each within 31
// characters (the eighth entry's name runs into the end of the record); an
// empty list brings the model's texts back.
TEST_F(CopyProtect, RefreshNamesTheDevicesRegisteredStamps) {
  HANDLE printer = dialog_test::AddSamplePrinter(u"Stamp Desk");
  ASSERT_NE(printer, nullptr);
  uips.hPrinter = printer;
  devsim::DeviceSim sim;
  const std::u16string pin = plat::Utf8ToUtf16(sim.fingerprint());
  ASSERT_EQ(SetPrinterDataW(printer, kDeviceCertificateValue, REG_SZ, reinterpret_cast<const BYTE*>(pin.c_str()),
                            DWORD(pin.size() + 1) * 2),
            DWORD(ERROR_SUCCESS));
  DevOptionArea area = g_DefaultDevOption;
  area.AutoAcquisition = 0;
  area.CustomAcquisition = 2;
  const std::u16string address = plat::Utf8ToUtf16(sim.address());
  std::memcpy(area.IPAddress, address.data(), address.size() * 2);
  std::memcpy(doc.data() + sheet::kDocDevOptions, &area, sizeof area);
  std::unique_ptr<DeviceServiceComBlock, decltype(&PVRACom_Delete)> block(PVRACom_Create(), PVRACom_Delete);
  StoreField(Ui(), sheet::kUiDeviceAuthInfo, block.get());
  std::memcpy(SheetDeviceTalkOf(Ui())->szDriverUserPassword, u"drv-pw", 12);
  const std::string key = "fileInfo:" + std::to_string(kDevsvcFileCopyProtect);

  sim.blocks[key] = DeviceStampList(1, {{2, 1, "ABC"}});
  s().bStamp = 1, s().nStampType = 0, s().nFixedStamp = 1;
  std::vector<std::u16string> before, named;
  RunFromStampPage([&](HWND d) {
    before = Entries(d, 2129);
    Press(d, 2581);
    named = Entries(d, 2129);
    PickKey(d, 2129, "CPE_MachineSetting2");
    Press(d, IDOK);
  });
  ASSERT_EQ(before.size(), 16u);
  ASSERT_EQ(named.size(), 16u);
  EXPECT_EQ(before[9], u"Registered stamp 2");
  EXPECT_EQ(named[9], u"*ABC");
  EXPECT_EQ(named[8], u"Registered stamp 1");
  EXPECT_EQ(+s().nStampType, 1);
  EXPECT_EQ(+s().nRecordStamp, 2);

  std::vector<DeviceStamp> hostile(8);
  for (size_t i = 0; i < hostile.size(); ++i) hostile[i] = {UINT32(i + 1), 1, std::string(39, char('a' + i))};
  hostile[2].name = "\xff\xfe\xfd broken";
  hostile[3].number = 99;
  hostile[4].inUse = 0;
  for (INT16 count : {INT16(1000), INT16(-5), INT16(8)}) {
    SCOPED_TRACE(count);
    sim.blocks[key] = DeviceStampList(count, hostile);
    std::vector<std::u16string> names;
    RunFromStampPage([&](HWND d) {
      Press(d, 2581);
      names = Entries(d, 2129);
      Press(d, IDCANCEL);
    });
    for (const std::u16string& n : names) EXPECT_LE(n.size(), 32u) << Narrow(n);
    if (count < 0) {
      EXPECT_EQ(names.size(), 16u);
      EXPECT_EQ(names[8], u"Registered stamp 1");
      continue;
    }
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[8], u"*" + std::u16string(31, u'a')) << "a name keeps its first 31 characters";
    EXPECT_EQ(names[9], u"*" + std::u16string(31, u'b'));
    EXPECT_EQ(names[10], u"*\uFFFD\uFFFD\uFFFD broken") << "bytes that are not UTF-8 show as replacement marks";
    EXPECT_EQ(names[11], u"Registered stamp 4") << "registration number 99 names no slot";
    EXPECT_EQ(names[12], u"Registered stamp 5") << "a stamp not in use names nothing";
    EXPECT_EQ(names[15], u"*" + std::u16string(31, u'h'));
  }

  sim.blocks[key] = DeviceStampList(0, {});
  std::vector<std::u16string> after;
  RunFromStampPage([&](HWND d) {
    Press(d, 2581);
    after = Entries(d, 2129);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(after, before);
  ClosePrinter(printer);
}

// --- Model variants ---

// Dialog type 2: the second tab is the short composition (effect, placement
// and colour, usable whatever the composition method says) and the print
// items have no distribution or job number; leaving stores only those three
// choices. A model of type 1 then finds the whole composition again.
TEST_F(CopyProtect, DialogTypeTwoComposesWithoutPatternOrStamp) {
  g_pModelTable->nCopyProtectDlgType = 2;
  s().bCompositeMethod = 0, s().nBackPattern = 5, s().nPattern = 0, s().nCPE_SS_Color = 6;
  bool radios = true, pattern = true, effect = false, distribution = true, job = true;
  EXPECT_EQ(Run(2124, CopyProtectEditDlgProc,
                [&](HWND d) {
                  distribution = Shown(d, 2135) || Shown(d, 2137);
                  job = Shown(d, 2139);
                  Tab(d, 1);
                  radios = Item(d, 2147) != nullptr;
                  pattern = Item(d, 2155) != nullptr;
                  effect = Enabled(d, 2151);
                  PickKey(d, 2151, "CPE_CP_EmbossBackground");
                  PickKey(d, 2153, "CPE_CP_Back");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_FALSE(distribution);
  EXPECT_FALSE(job);
  EXPECT_FALSE(radios);
  EXPECT_FALSE(pattern);
  EXPECT_TRUE(effect);
  EXPECT_EQ(+s().nPattern, 1);
  EXPECT_EQ(+s().nCPE_CP_Placement, 1);
  EXPECT_EQ(+s().nBackPattern, 5);
  EXPECT_EQ(s().nCPE_SS_Color, 6);
  EXPECT_EQ(+s().bCompositeMethod, 0);

  g_pModelTable->nCopyProtectDlgType = 1;
  bool whole = false;
  Run(2124, CopyProtectEditDlgProc, [&](HWND d) {
    Tab(d, 1);
    whole = Item(d, 2147) != nullptr && Item(d, 2155) != nullptr;
    Press(d, IDCANCEL);
  });
  EXPECT_TRUE(whole);
}

// The short form of dialog type 3 chooses the string and the back pattern;
// Default takes the model's; Cancel puts back what was chosen.
TEST_F(CopyProtect, ShortFormChoosesStringAndPattern) {
  g_pModelTable->nCopyProtectDlgType = 3;
  s().nStampType = 0, s().nFixedStamp = 2, s().nBackPattern = 1;
  std::string first;
  EXPECT_EQ(Run(198, CopyProtectDlgProc,
                [&](HWND d) {
                  first = SelectedKey(d, 2129);
                  PickKey(d, 2129, "CPE_MachineSetting4");
                  PickKey(d, 2155, "CPE_CP_Pattern3");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(first, "CPE_COPY");
  EXPECT_EQ(+s().nStampType, 1);
  EXPECT_EQ(+s().nRecordStamp, 4);
  EXPECT_EQ(+s().nFixedStamp, 2);
  EXPECT_EQ(+s().nBackPattern, 3);

  EXPECT_EQ(Run(198, CopyProtectDlgProc,
                [&](HWND d) {
                  Press(d, 1032);
                  PickKey(d, 2155, "CPE_CP_Pattern8");
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(+s().nRecordStamp, 4);
  EXPECT_EQ(+s().nBackPattern, 3);
  Run(198, CopyProtectDlgProc, [&](HWND d) {
    Press(d, 1032);
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().nStampType, +g_DefaultDocSettings.nStampType);
  EXPECT_EQ(+s().nBackPattern, +g_DefaultDocSettings.nBackPattern);
}

// The driver's editor: the custom string needs a text (message 32, the focus
// on the text); any other string stores an empty text as it is; a text past
// the edit's limit keeps its first 30 characters; the font is stored by name.
TEST_F(CopyProtect, DriverEditorNeedsTheCustomText) {
  g_pModelTable->nCopyProtect = 256;
  std::memset(s().szCPText, 0, sizeof s().szCPText);
  bool open = false, customShown = true;
  int focus = 0;
  std::u16string font;
  EXPECT_EQ(Run(3270, CopyProtectDrvEditDlgProc,
                [&](HWND d) {
                  PickKey(d, 2129, "CPDE_String2");
                  customShown = Shown(d, 1678);
                  PickKey(d, 2129, "CPDE_Custom");
                  Press(d, IDOK);
                  open = !Ended(d);
                  focus = Focus();
                  TypeIn(d, 1678, u"Draft <1> & (c) \"x\" " + std::u16string(30, u'z'));
                  plat::ui::Pick(GetDlgItem(d, 1350), 0);
                  font = Text(d, 1350);
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_FALSE(customShown);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 1678);
  EXPECT_EQ(LastMessage(), u"Enter the text to print.");
  const std::u16string stored(reinterpret_cast<const char16_t*>(s().szCPText));
  EXPECT_EQ(stored, (u"Draft <1> & (c) \"x\" " + std::u16string(30, u'z')).substr(0, 30)) << "the edit's limit";
  EXPECT_EQ(+s().nStampType, 0);
  EXPECT_EQ(+s().nFixedStamp, copyprotect::kCustomString);
  EXPECT_FALSE(font.empty());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s().szCPFontName)), font);

  plat::ui::ClearMessageBoxes();
  std::memset(s().szCPText, 0, sizeof s().szCPText);
  EXPECT_EQ(Run(3270, CopyProtectDrvEditDlgProc,
                [&](HWND d) {
                  PickKey(d, 2129, "CPDE_String3");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  EXPECT_EQ(s().szCPText[0], 0);
  EXPECT_EQ(+s().nFixedStamp, 3);
}

// The driver's editor draws each pattern row with the device library's
// picture of that pattern (grey on white, left of the text): the fax kit's
// library holds the patterns; the PostScript kit's holds none, and the rows
// are text only.
TEST_F(CopyProtect, DriverEditorDrawsEachPatternsPicture) {
  g_pModelTable->nCopyProtect = 256;
  // The grey pixels in each row's picture square, the row drawn as the list
  // asks the dialog to draw it.
  auto pictures = [&] {
    std::vector<int> grey;
    Run(3270, CopyProtectDrvEditDlgProc, [&](HWND d) {
      HWND list = Item(d, 2155);
      HDC screen = GetDC(nullptr);
      HDC mem = CreateCompatibleDC(screen);
      HBITMAP bm = CreateCompatibleBitmap(screen, 200, 32);
      HGDIOBJ old = SelectObject(mem, bm);
      const int left = LOWORD(GetDialogBaseUnits()) / 2;
      for (LRESULT i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
        DRAWITEMSTRUCT di{};
        di.CtlType = ODT_COMBOBOX;
        di.CtlID = 2155;
        di.itemID = UINT(i);
        di.itemAction = ODA_DRAWENTIRE;
        di.hwndItem = list;
        di.hDC = mem;
        di.rcItem = RECT{0, 0, 200, 32};
        di.itemData = ULONG_PTR(SendMessageW(list, CB_GETITEMDATA, WPARAM(i), 0));
        SendMessageW(d, WM_DRAWITEM, 2155, reinterpret_cast<LPARAM>(&di));
        int n = 0;
        for (int y = 2; y < 30; ++y)
          for (int x = left; x < left + 28; ++x) n += GetPixel(mem, x, y) == RGB(128, 128, 128);
        grey.push_back(n);
      }
      SelectObject(mem, old);
      DeleteObject(bm);
      DeleteDC(mem);
      ReleaseDC(nullptr, screen);
      Press(d, IDCANCEL);
    });
    return grey;
  };
  UnbindDeviceLibrary();
  BindDeviceLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_D.DLL").c_str());
  const std::vector<int> fax = pictures();
  UnbindDeviceLibrary();
  BindDeviceLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_D.DLL").c_str());
  const std::vector<int> postscript = pictures();
  // The dense patterns of the first rows keep their ink at 28 pixels (the
  // platform shrinks by sampling, so a pattern of lines 16 pixels apart may
  // fall between the samples).
  ASSERT_GE(fax.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(fax[i], 0) << "row " << i << " shows its pattern";
  EXPECT_NE(fax[0], fax[1]) << "each row its own pattern";
  EXPECT_NE(fax[1], fax[2]) << "each row its own pattern";
  EXPECT_EQ(postscript, std::vector<int>(fax.size(), 0));
}

// Without a limit record the density runs from -1 to 1 and the end labels
// read -1 and +1 when the model gives them no text; typing 2 stores nothing.
// The copy-security dialog disables the contrast for the repeatable stamp.
TEST_F(CopyProtect, DensityWithoutLimitsAndTheRepeatableStampsContrast) {
  TextBoxLimitRow* row = nullptr;
  for (TextBoxLimitRow* r = g_TextBoxLimitTable; r->szTable[0]; ++r)
    if (r->nCtrlId == 2095) row = r;
  ASSERT_NE(row, nullptr);
  TextBoxLimit* limit = row->pLimit;
  row->pLimit = nullptr;
  DlgDispString* texts = FindDispStringTable("Dlg_CPE_CP_ColorSetting");
  ASSERT_NE(texts, nullptr);
  std::vector<DlgDispString> savedTexts;
  for (const DlgDispString* t = texts; t->szKey[0]; ++t) savedTexts.push_back(*t);
  for (DlgDispString* t = texts; t->szKey[0]; ++t)
    if (std::string(t->szKey).find("_Density_") != std::string::npos) std::memset(t->szText, 0, sizeof t->szText);
  s().nCPE_CP_Density = 1;
  std::u16string lower, upper;
  bool open = false;
  Run(2090, UCopyCAdjustDlgProc, [&](HWND d) {
    lower = Text(d, 2097);
    upper = Text(d, 2098);
    TypeIn(d, 2095, u"2");
    Press(d, IDOK);
    open = !Ended(d);
    Press(d, IDCANCEL);
  });
  row->pLimit = limit;
  std::copy(savedTexts.begin(), savedTexts.end(), texts);
  EXPECT_EQ(lower, u"-1");
  EXPECT_EQ(upper, u"+1");
  EXPECT_TRUE(open);
  EXPECT_NE(LastMessage().find(u"Enter a density from -1 to 1."), std::u16string::npos) << Narrow(LastMessage());
  EXPECT_EQ(s().nCPE_CP_Density, 1);

  for (INT32 kind : {4, 1}) {
    SCOPED_TRACE(kind);
    s().nCSE_CopyProtectOp = BYTE(kind);
    bool contrast = false, density = false;
    Run(216, CseUCopyCAdjustDlgProc, [&](HWND d) {
      contrast = Enabled(d, 3224) || Enabled(d, 3223);
      density = Enabled(d, 3216);
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(contrast, kind != 4);
    EXPECT_TRUE(density);
  }
}

}  // namespace
