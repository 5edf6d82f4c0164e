// The device overlay dialog and the dialog of the device's overlay list, run
// modally over a document sheet of a printer of the sample driver, with the
// overlays a device reported (planted as the device talk keeps them, or
// answered by the device simulator on loopback).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "core/text.h"
#include "devsvc_api.h"
#include "device_sim.h"
#include "devtalk/bidi_exports.h"
#include "devtalk/device_service.h"
#include "dialogs/device_overlay_dialogs.h"
#include "dialogs/sample_printer.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "pages/device_overlay_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/pages.h"
#include "plat/commctrl.h"
#include "plat/registry.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;

constexpr int kInfoList = 3110, kFetch = 3111, kFrontPrint = 3114, kFrontNo = 3116, kFrontPick = 3117,
              kFrontColour = 3119, kFrontDensity = 3121, kFrontPlacement = 3125, kBackPrint = 3126, kBackNo = 3128,
              kBackColour = 3131, kBackDensity = 3133, kBackPlacement = 3137, kSame = 3138, kPages = 3140,
              kFileList = 3143;

class DeviceOverlayDialogs : public PageSheet {
 protected:
  plat::testing::TempStore store;
  PROPSHEETPAGEW psp{};
  HANDLE printer = nullptr;
  ModelTable savedModel{};

  void SetUp() override {
    PageSheet::SetUp();
    printer = dialog_test::AddSamplePrinter(u"Overlay Desk");
    uips.hPrinter = printer;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    savedModel = *g_pModelTable;
    auto& i = s().DevOvlInfo;
    i.bDevOvlSurfacePrint = 1;
    i.DevOvlSurface = {2, 3, 60, 1};
    i.bDevOvlBackPrint = 0;
    i.DevOvlBack = {5, 0, 40, 0};
    i.bDevOvlSameSurface = 0;
    i.nDevOvlPages = 0;
  }
  void TearDown() override {
    *g_pModelTable = savedModel;
    if (printer) ClosePrinter(printer);
    PageSheet::TearDown();
  }

  BYTE* Ui() { return GetSheetUiState(&psp); }
  // The device reported these overlays (number, name); the table is filled
  // as the Stamp page fills it.
  void Reported(const std::vector<std::pair<int, const char*>>& overlays) {
    StoreField<INT16>(Ui(), sheet::kUiDeviceOverlayList, INT16(overlays.size()));
    for (size_t k = 0; k < overlays.size(); ++k) {
      DeviceOverlayRecord r{};
      r.nNumber = overlays[k].first, r.bValid = 1;
      std::strncpy(r.szName, overlays[k].second, sizeof r.szName - 1);
      std::strcpy(r.szPaper, "A4");
      std::strcpy(r.szColor, "Black");
      std::memcpy(Ui() + sheet::kUiDeviceOverlayList + 4 + k * sizeof r, &r, sizeof r);
    }
    StoreField<INT32>(Ui(), sheet::kUiDeviceOverlayValid, 1);
    ResetDeviceOverlayTable(nullptr, &psp);
    FillDeviceOverlayTable(nullptr, &psp);
  }

  // Runs the dialog; `script` acts in it, and in the list dialog it opens.
  INT32 Run(std::function<void(HWND)> script, std::function<void(HWND)> listScript = {}) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      if (m.templateId == 3141) {
        if (listScript) listScript(m.hwnd);
      } else {
        script(m.hwnd);
      }
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 3108, DevOverlayInfoDlgProc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(d, id)); }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static bool Ended(HWND d) { return plat::ui::DialogEnded(d, nullptr); }
  static INT32 Selected(HWND d, int id) {
    HWND c = GetDlgItem(d, id);
    const LRESULT sel = SendMessageW(c, CB_GETCURSEL, 0, 0);
    return sel < 0 ? -1 : reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(sel), 0))->nValue;
  }
  static std::vector<INT32> Values(HWND d, int id) {
    std::vector<INT32> v;
    HWND c = GetDlgItem(d, id);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i)
      v.push_back(reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->nValue);
    return v;
  }
  static bool PickValue(HWND d, int id, INT32 value) {
    const std::vector<INT32> v = Values(d, id);
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == value) {
        plat::ui::Pick(GetDlgItem(d, id), int(i));
        return true;
      }
    return false;
  }
  static std::u16string Cell(HWND d, int list, int row, int column) {
    WCHAR text[64] = {};
    LVITEMW get{};
    get.iSubItem = column;
    get.pszText = text;
    get.cchTextMax = 63;
    SendMessageW(GetDlgItem(d, list), LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&get));
    return text;
  }
  static std::u16string Get(HWND d, int id) {
    WCHAR t[64] = {};
    GetDlgItemTextW(d, id, t, 64);
    return t;
  }
  static void ClickColumn(HWND d, int column) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = GetDlgItem(d, kFileList);
    nm.hdr.idFrom = kFileList;
    nm.hdr.code = UINT(LVN_COLUMNCLICK);
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageW(d, WM_NOTIFY, kFileList, reinterpret_cast<LPARAM>(&nm));
  }
  // The overlay numbers of the list's rows, in order.
  static std::vector<int> Rows(HWND d) {
    std::vector<int> rows;
    const LRESULT n = SendMessageW(GetDlgItem(d, kFileList), LVM_GETITEMCOUNT, 0, 0);
    for (int r = 0; r < n; ++r) {
      const std::u16string number = Cell(d, kFileList, r, 0);
      rows.push_back(std::stoi(std::string(number.begin(), number.end())));
    }
    return rows;
  }
  // The sort mark of a heading of the list: -1 none, else its image.
  static int Mark(HWND d, int column) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(GetDlgItem(d, kFileList), LVM_GETHEADER, 0, 0));
    HDITEMW h{};
    h.mask = HDI_FORMAT | HDI_IMAGE;
    SendMessageW(header, HDM_GETITEMW, WPARAM(column), reinterpret_cast<LPARAM>(&h));
    return (h.fmt & HDF_IMAGE) ? h.iImage : -1;
  }
  static void SelectRow(HWND d, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(GetDlgItem(d, kFileList), LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  }
  std::u16string LastMessage() {
    const auto boxes = plat::ui::MessageBoxes();
    return boxes.empty() ? u"" : boxes.back().text;
  }
  std::u16string OrderKey() { return u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Overlay Desk\\DevOvlDevFile\\"; }
  void StoreOrder(const std::vector<INT32>& values) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OrderKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    RegSetValueExW(key, u"Order", 0, REG_BINARY, reinterpret_cast<const BYTE*>(values.data()),
                   DWORD(values.size() * sizeof(INT32)));
    RegCloseKey(key);
  }
};

// The dialog shows the settings and, beside them, what the device reported
// of the chosen overlays; the number lists name the device's overlays and
// OK keeps what the user changed.
TEST_F(DeviceOverlayDialogs, ShowsTheSettingsAndTheDevicesOverlays) {
  Reported({{2, "Logo"}, {5, "Letterhead"}});
  std::u16string name, paper, back, frontDensity;
  bool backEnabled = true, sameEnabled = true, pagesEnabled = false, colourShown = false;
  std::vector<INT32> numbers;
  const INT32 r = Run([&](HWND d) {
    name = Cell(d, kInfoList, 0, 1);
    paper = Cell(d, kInfoList, 1, 1);
    back = Cell(d, kInfoList, 0, 2);
    EXPECT_EQ(Cell(d, kInfoList, 0, 0), u"Name");
    EXPECT_EQ(Selected(d, kFrontNo), 2);
    EXPECT_EQ(Selected(d, kFrontColour), 3);
    EXPECT_EQ(Selected(d, kFrontPlacement), 1);
    frontDensity = Get(d, kFrontDensity);
    backEnabled = Enabled(d, kBackNo) || Enabled(d, kBackColour);
    sameEnabled = Enabled(d, kSame);
    pagesEnabled = Enabled(d, kPages);
    colourShown = Shown(d, kFrontColour);
    numbers = Values(d, kFrontNo);
    ASSERT_TRUE(PickValue(d, kFrontNo, 5));
    EXPECT_EQ(Cell(d, kInfoList, 0, 1), u"*Letterhead") << "the details follow the chosen number";
    ASSERT_TRUE(PickValue(d, kPages, 1));
    Press(d, kBackPrint);
    EXPECT_TRUE(Enabled(d, kBackNo));
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(name, u"*Logo");
  EXPECT_EQ(paper, u"A4");
  EXPECT_EQ(back, u"*Letterhead");
  EXPECT_EQ(frontDensity, u"60");
  EXPECT_FALSE(backEnabled);
  EXPECT_FALSE(sameEnabled);
  EXPECT_TRUE(pagesEnabled);
  EXPECT_TRUE(colourShown) << "the sample model chooses overlay colours";
  ASSERT_EQ(numbers.size(), 100u);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[99], 100);
  const auto& i = s().DevOvlInfo;
  EXPECT_EQ(+i.DevOvlSurface.nDevOvlNo, 5);
  EXPECT_EQ(+i.nDevOvlPages, 1);
  EXPECT_EQ(+i.bDevOvlBackPrint, 1);
  EXPECT_EQ(+i.DevOvlBack.nDevOvlNo, 5);
}

// OK with neither side printed is refused with the model's message; Cancel
// then puts back what the dialog changed.
TEST_F(DeviceOverlayDialogs, OkWithoutASideIsRefusedAndCancelRestores) {
  plat::ui::ClearMessageBoxes();
  bool open = false;
  const INT32 r = Run([&](HWND d) {
    ASSERT_TRUE(PickValue(d, kFrontColour, 5));
    Press(d, kFrontPrint);
    Press(d, IDOK);
    open = !Ended(d);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_TRUE(open);
  EXPECT_EQ(LastMessage(), u"Choose the front, the back or both for the device overlay.");
  EXPECT_EQ(+s().DevOvlInfo.bDevOvlSurfacePrint, 1);
  EXPECT_EQ(+s().DevOvlInfo.DevOvlSurface.nDevOvlColor, 3);
}

// With the back the same as the front, a change of the front changes the
// back, and the back's own controls stay disabled; typing the front's
// density carries it over too.
TEST_F(DeviceOverlayDialogs, TheBackFollowsTheFront) {
  s().DevOvlInfo.bDevOvlBackPrint = 1;
  bool backEnabled = true;
  INT32 backColour = -1;
  std::u16string backDensity;
  const INT32 r = Run([&](HWND d) {
    Press(d, kSame);
    EXPECT_EQ(Selected(d, kBackNo), 2) << "switching it on copies the front";
    ASSERT_TRUE(PickValue(d, kFrontColour, 6));
    backColour = Selected(d, kBackColour);
    plat::ui::Type(GetDlgItem(d, kFrontDensity), u"75");
    backDensity = Get(d, kBackDensity);
    backEnabled = Enabled(d, kBackNo) || Enabled(d, kBackColour) || Enabled(d, kBackDensity) ||
                  Enabled(d, kBackPlacement);
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(backColour, 6);
  EXPECT_EQ(backDensity, u"75");
  EXPECT_FALSE(backEnabled);
  const auto& i = s().DevOvlInfo;
  EXPECT_EQ(+i.bDevOvlSameSurface, 1);
  EXPECT_EQ(+i.DevOvlBack.nDevOvlNo, 2);
  EXPECT_EQ(+i.DevOvlBack.nDevOvlColor, 6);
  EXPECT_EQ(+i.DevOvlBack.nDevOvlDensity, 75);
  EXPECT_EQ(+i.DevOvlBack.nDevOvlPlacement, 1);
}

// Over the page an overlay has no density: its controls are disabled, yet
// OK still reads the edit and refuses a density out of range while that
// side prints; a side that does not print gets its density held in range.
TEST_F(DeviceOverlayDialogs, DensityOverThePageAndOutOfRange) {
  struct Case {
    const char* name;
    bool frontPrinted;
    std::u16string density;
    bool refused;
    int stored;
  } cases[] = {
      {"printed, too light", true, u"5", true, 60},
      {"printed, in range", true, u"20", false, 20},
      {"not printed, too light", false, u"5", false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::ClearMessageBoxes();
    s().DevOvlInfo.bDevOvlSurfacePrint = c.frontPrinted ? 1 : 0;
    s().DevOvlInfo.bDevOvlBackPrint = c.frontPrinted ? 0 : 1;
    s().DevOvlInfo.DevOvlSurface.nDevOvlDensity = c.frontPrinted ? 60 : 5;
    bool densityEnabled = true, open = false;
    int focus = 0;
    const INT32 r = Run([&](HWND d) {
      ASSERT_TRUE(PickValue(d, kFrontPlacement, 2));
      densityEnabled = Enabled(d, kFrontDensity);
      SetDlgItemTextW(d, kFrontDensity, c.density.c_str());
      Press(d, IDOK);
      open = !Ended(d);
      focus = GetDlgCtrlID(GetFocus());
      if (open) Press(d, IDCANCEL);
    });
    EXPECT_FALSE(densityEnabled);
    EXPECT_EQ(open, c.refused);
    EXPECT_EQ(r, c.refused ? IDCANCEL : IDOK);
    if (c.refused) {
      EXPECT_EQ(focus, kFrontDensity);
      EXPECT_EQ(LastMessage(), u"The value is outside the range. Enter a value from 20 to 100.");
    }
    EXPECT_EQ(+s().DevOvlInfo.DevOvlSurface.nDevOvlDensity, c.stored);
  }
}

// The list of the device's overlays: the number right-aligned in four
// places; a column sorted three times is back in the order it opened in;
// sorted by name, OK stores that order, which then orders both number
// lists and the list's next opening, and the picked overlay becomes the
// front's.
TEST_F(DeviceOverlayDialogs, TheListSortsAndKeepsTheUsersOrder) {
  Reported({{2, "Logo"}, {5, "Letterhead"}, {7, "Address"}});
  std::vector<int> opened, ascending, descending, back, reopened, marks;
  std::u16string seven;
  std::vector<INT32> frontNumbers, backNumbers;
  int listRuns = 0;
  const INT32 r = Run(
      [&](HWND d) {
        Press(d, kFrontPick);
        frontNumbers = Values(d, kFrontNo);
        backNumbers = Values(d, kBackNo);
        Press(d, kFrontPick);
        Press(d, IDOK);
      },
      [&](HWND d) {
        if (listRuns++ == 0) {
          opened = Rows(d);
          seven = Cell(d, kFileList, 6, 0);
          marks.push_back(Mark(d, 1));
          ClickColumn(d, 1);
          ascending = Rows(d);
          marks.push_back(Mark(d, 1));
          ClickColumn(d, 1);
          descending = Rows(d);
          marks.push_back(Mark(d, 1));
          ClickColumn(d, 1);
          back = Rows(d);
          marks.push_back(Mark(d, 1));
          ClickColumn(d, 2);  // another column: its own mark, none on the first
          marks.push_back(Mark(d, 2));
          marks.push_back(Mark(d, 1));
          ClickColumn(d, 1);  // by name again
          SelectRow(d, 95);   // "*Letterhead"
        } else {
          reopened = Rows(d);
        }
        Press(d, IDOK);
      });
  EXPECT_EQ(r, IDOK);
  ASSERT_EQ(opened.size(), 100u);
  EXPECT_EQ(opened[0], 1);
  EXPECT_EQ(seven, u"   7");
  // By name: the 94 overlays without a name by their numbers, then the
  // device's ("*" first), then the model's default names.
  ASSERT_EQ(ascending.size(), 100u);
  EXPECT_EQ(std::vector<int>(ascending.begin(), ascending.begin() + 3), (std::vector<int>{4, 6, 8}));
  EXPECT_EQ(std::vector<int>(ascending.begin() + 94, ascending.end()), (std::vector<int>{7, 5, 2, 1, 100, 3}));
  EXPECT_EQ(descending, std::vector<int>(ascending.rbegin(), ascending.rend()));
  EXPECT_EQ(back, opened);
  EXPECT_EQ(marks, (std::vector<int>{-1, 0, 1, -1, 0, -1})) << "none, ascending, descending, none; then column 2's";
  const std::vector<INT32> sortedByName(ascending.begin(), ascending.end());
  EXPECT_EQ(frontNumbers, sortedByName);
  EXPECT_EQ(backNumbers, sortedByName);
  EXPECT_EQ(reopened, ascending);
  EXPECT_EQ(+s().DevOvlInfo.DevOvlSurface.nDevOvlNo, 5);
  const std::array<INT32, 100> stored = ReadDeviceOverlayOrder(&psp);
  EXPECT_EQ(std::vector<INT32>(stored.begin(), stored.end()), sortedByName);
}

// A stored order that is not the hundred numbers once each keeps the first
// mention of each valid number and adds the missing ones in order; one of
// the wrong size is not read.
TEST_F(DeviceOverlayDialogs, ADamagedOrderIsRepaired) {
  std::vector<INT32> damaged(100, 0);
  damaged[0] = 9, damaged[1] = 101, damaged[2] = 9, damaged[3] = -4, damaged[4] = 3;
  StoreOrder(damaged);
  std::array<INT32, 100> order = ReadDeviceOverlayOrder(&psp);
  EXPECT_EQ(std::vector<INT32>(order.begin(), order.begin() + 5), (std::vector<INT32>{9, 3, 1, 2, 4}));
  EXPECT_EQ(order[99], 100);
  std::vector<INT32> sorted(order.begin(), order.end());
  std::sort(sorted.begin(), sorted.end());
  for (int n = 1; n <= 100; ++n) EXPECT_EQ(sorted[size_t(n - 1)], n);
  StoreOrder({3, 2, 1});
  order = ReadDeviceOverlayOrder(&psp);
  EXPECT_EQ(order[0], 1);
}

// The device simulator answers the fetch: the device's overlays fill the
// information, and the list of overlays asks for them first, without a
// word, when the sheet has not fetched them yet; a silent device is given
// up within the device talk's deadline with its message, the dialog keeps
// what it showed and the list still opens.
TEST_F(DeviceOverlayDialogs, GetInformationAsksTheDevice) {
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
  DeviceServiceComBlock* block = PVRACom_Create();
  StoreField(Ui(), sheet::kUiDeviceAuthInfo, block);
  std::memcpy(SheetDeviceTalkOf(Ui())->szDriverUserPassword, u"drv-pw", 12);
  std::vector<uint8_t> list(kDevsvcOverlayBytes, 0);
  list[0] = 1;
  DeviceOverlayRecord rec{};
  rec.nNumber = 2, rec.bValid = 1;
  std::strcpy(rec.szName, "Seal");
  std::memcpy(list.data() + 4, &rec, sizeof rec);
  sim.blocks["fileInfo:" + std::to_string(kDevsvcFileOverlays)] = list;
  ResetDeviceOverlayTable(nullptr, &psp);
  std::u16string before, after, silent, picked;
  bool fetchShown = false;
  size_t boxesAfterPick = 99, boxesAfterFetch = 0, boxesAfterSilentPick = 0;
  int listRuns = 0;
  plat::ui::ClearMessageBoxes();
  Run(
      [&](HWND d) {
        fetchShown = Shown(d, kFetch);
        before = Cell(d, kInfoList, 0, 1);
        // Nothing fetched yet: the list asks the device first, quietly.
        Press(d, kFrontPick);
        boxesAfterPick = plat::ui::MessageBoxes().size();
        Press(d, kFetch);
        after = Cell(d, kInfoList, 0, 1);
        sim.SetSilent(true);
        setenv("ZEMRA_DEVICE_DEADLINE_MS", "300", 1);
        Press(d, kFetch);
        silent = Cell(d, kInfoList, 0, 1);
        boxesAfterFetch = plat::ui::MessageBoxes().size();
        // A silent device before the list: the device talk says so, and the
        // list still opens.
        StoreField<INT32>(Ui(), sheet::kUiDeviceOverlayValid, 0);
        Press(d, kFrontPick);
        boxesAfterSilentPick = plat::ui::MessageBoxes().size();
        unsetenv("ZEMRA_DEVICE_DEADLINE_MS");
        Press(d, IDCANCEL);
      },
      [&](HWND d) {
        if (listRuns++ == 0) picked = Cell(d, kFileList, 1, 1);
        Press(d, IDCANCEL);
      });
  PVRACom_Delete(block);
  EXPECT_TRUE(fetchShown);
  EXPECT_EQ(before, u"Overlay 2") << "the model's name until the device told";
  EXPECT_EQ(picked, u"*Seal");
  EXPECT_EQ(boxesAfterPick, 0u);
  EXPECT_EQ(after, u"*Seal");
  EXPECT_EQ(boxesAfterFetch, 1u);
  EXPECT_EQ(silent, u"*Seal");
  EXPECT_EQ(listRuns, 2);
  EXPECT_EQ(boxesAfterSilentPick, boxesAfterFetch + 1);
  EXPECT_EQ(LastMessage(), u"The printer did not answer in time.");
}

// The Stamp/Composition page of a model whose overlays the device keeps
// opens the dialog from its device overlay button while the device's overlay is
// chosen, and shows what OK stored; a check box changed in the dialog
// offers the sheet's Apply.
TEST_F(DeviceOverlayDialogs, TheStampPageOpensIt) {
  g_pModelTable->nOverlayDlgType = 2;
  g_pModelTable->bOverlay = 1;
  Reported({{2, "Logo"}, {5, "Letterhead"}});
  s().nOverlay_Switch_op = 3;
  int opened = 0;
  bool applyBefore = true, applyAfter = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog) return;
    opened = m.templateId;
    if (m.templateId != 3108) return;
    ASSERT_TRUE(PickValue(m.hwnd, kFrontNo, 5));
    applyBefore = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
    Press(m.hwnd, kBackPrint);
    applyAfter = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
    Press(m.hwnd, IDOK);
  });
  // The page finds the dialog by its export name in the library.
  HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(library, nullptr);
  const HINSTANCE saved = g_hInstance;
  g_hInstance = library;
  OpenSingle(104, Prc_DocWOProc);
  ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 104);
  plat::ui::Click(Ctl(3107));
  plat::ui::OnModal({});
  g_hInstance = saved;
  EXPECT_EQ(opened, 3108);
  EXPECT_EQ(+s().DevOvlInfo.DevOvlSurface.nDevOvlNo, 5);
  EXPECT_FALSE(applyBefore);
  EXPECT_TRUE(applyAfter);
  EXPECT_EQ(+s().DevOvlInfo.bDevOvlBackPrint, 1);
  WCHAR text[128] = {};
  GetWindowTextW(Ctl(3106), text, 128);
  EXPECT_NE(std::u16string(text).find(u"*Letterhead"), std::u16string::npos) << plat::Utf16ToUtf8(text);
  DestroyWindow(sheet);
  sheet = nullptr;
  FreeLibrary(library);
}

}  // namespace
