// The Quality page's colour dialogs run modally over a document sheet's
// context as the page runs them: the ICM setting dialog's two radio groups,
// its Default and Cancel, and the colour setting shell's download manager
// button.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dialogs/colour_adjust.h"
#include "dialogs/colour_dialogs.h"
#include "model/model_table.h"
#include "plat/commctrl.h"
#include "plat/htmlhelp.h"
#include "model/library_state.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "settings/colour_profile_lists.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;

class ColourDialogs : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  }
  void TearDown() override {
    plat::settings::SetOsVersion(10, 0, 19045);
    *g_pModelTable = savedModel;
    PageSheet::TearDown();
  }
  ModelTable savedModel = *g_pModelTable;
  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(d, id)); }
  static bool On(HWND d, int id) { return SendMessageW(GetDlgItem(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  // The checked radio of the method group and of the intent group.
  static std::string Shown(HWND d) {
    std::string out;
    for (int id : {1355, 1356, 1357, 1358, 1359, 1360, 1361})
      if (On(d, id)) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }
};

// A method of "none" shows as the host's and is stored as it on OK; each
// button stores its value; a value outside the groups leaves its group
// unchecked and stored as it was.
TEST_F(ColourDialogs, IcmRadioGroupsShowAndStoreTheFields) {
  struct Case {
    BYTE method, intent;
    std::string shown;
    int press;  // 0: none
    BYTE storedMethod, storedIntent;
  } cases[] = {
      {1, 1, "1355 1359", 0, 2, 1},
      {3, 2, "1356 1358", 1357, 4, 2},
      {4, 3, "1357 1360", 1361, 4, 4},
      {2, 4, "1355 1361", 1359, 2, 1},
      {9, 0, "", 0, 9, 0},
  };
  plat::settings::SetOsVersion(5, 1, 2600);  // every method may be chosen
  for (const Case& c : cases) {
    s().ColorICM.nMethod = c.method;
    s().ColorICM.nIntent = c.intent;
    std::string shown;
    EXPECT_EQ(Run(129, IcmSettingDlgProc,
                  [&](HWND d) {
                    shown = Shown(d);
                    if (c.press) Press(d, c.press);
                    Press(d, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(shown, c.shown) << int(c.method) << "/" << int(c.intent);
    EXPECT_EQ(+s().ColorICM.nMethod, +c.storedMethod) << int(c.method);
    EXPECT_EQ(+s().ColorICM.nIntent, +c.storedIntent) << int(c.intent);
  }
}

// Cancel after Default and a change puts back the values of the dialog's
// start; Default shows the defaults.
TEST_F(ColourDialogs, IcmCancelRestoresTheStartAfterDefault) {
  s().ColorICM.nMethod = 4;
  s().ColorICM.nIntent = 3;
  std::string afterDefault;
  EXPECT_EQ(Run(129, IcmSettingDlgProc,
                [&](HWND d) {
                  Press(d, 1032);
                  afterDefault = Shown(d);
                  Press(d, 1361);
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  const OEMDEV* def = GetSheetDefaultDocSettings(&psp);
  ASSERT_NE(def, nullptr);
  const int m = def->ColorICM.nMethod <= 2 ? 1355 : 1353 + def->ColorICM.nMethod;
  const int i = def->ColorICM.nIntent == 2 ? 1358 : def->ColorICM.nIntent == 1 ? 1359 : 1357 + def->ColorICM.nIntent;
  EXPECT_EQ(afterDefault, std::to_string(m) + " " + std::to_string(i));
  EXPECT_EQ(+s().ColorICM.nMethod, 4);
  EXPECT_EQ(+s().ColorICM.nIntent, 3);
}

// From Windows Vista on the driver and device methods cannot be chosen,
// whatever the permission; a stored one still shows checked.
TEST_F(ColourDialogs, IcmDriverAndDeviceMethodsBeforeAndFromVista) {
  s().ColorICM.nMethod = 3;
  s().ColorICM.nIntent = 2;
  for (DWORD major : {5u, 6u}) {
    plat::settings::SetOsVersion(major, major == 5 ? 1 : 0, 2600);
    bool driver = false, device = false, shown = false;
    Run(129, IcmSettingDlgProc, [&](HWND d) {
      driver = Enabled(d, 1356), device = Enabled(d, 1357), shown = On(d, 1356);
      Press(d, IDOK);
    });
    EXPECT_EQ(driver, major == 5);
    EXPECT_EQ(device, major == 5);
    EXPECT_TRUE(shown);
    EXPECT_EQ(+s().ColorICM.nMethod, 3);
  }
}

// The colour setting shell's download manager button: a manager that is
// not installed gives the general message 410 under caption 8 with the
// warning icon, and the dialog stays.
TEST_F(ColourDialogs, ColourSettingShellWarnsWhenTheDownloadManagerCannotStart) {
  plat::ui::ClearMessageBoxes();
  bool open = false;
  Run(129, ColorSettingDlgProc, [&](HWND d) {
    SendMessageW(d, WM_COMMAND, 1393, LPARAM(GetDlgItem(d, 1393)));
    open = IsWindow(d) != FALSE;
    Press(d, IDCANCEL);
  });
  EXPECT_TRUE(open);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  WCHAR text[290] = {}, caption[290] = {};
  GetModelMessageText(410, text, 290);
  GetModelMessageText(8, caption, 290);
  EXPECT_FALSE(std::u16string(text).empty());
  EXPECT_EQ(boxes[0].text.substr(0, std::u16string(text).size()), text);
  EXPECT_EQ(boxes[0].caption, caption);
  EXPECT_TRUE(boxes[0].type & MB_ICONWARNING);
}

// Without the device library the shell answers help for every control of
// the colour setting body, whichever template the model's kind of dialog
// gives it: each control but OK, Cancel and Help has its row in the table
// the shell hands the help engine.
TEST_F(ColourDialogs, ColourSettingHelpCoversEveryControlOfEachTemplate) {
  plat::settings::SetOsVersion(5, 1, 2600);  // context help by control
  UnbindDeviceLibrary();
  for (INT32 templateId : {122, 124, 128, 2505, 2507, 2529, 2589}) {
    SCOPED_TRACE(templateId);
    std::vector<int> missing;
    bool asked = false;
    Run(templateId, ColorSettingDlgProc, [&](HWND d) {
      plat::help::ClearRequests();
      HELPINFO info{};
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = 1528;
      info.hItemHandle = GetDlgItem(d, 1528);
      SendMessageW(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      const auto requests = plat::help::Requests();
      asked = !requests.empty();
      for (HWND c = GetWindow(d, GW_CHILD); asked && c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        if (id == IDOK || id == IDCANCEL || id == 9) continue;
        bool found = false;
        for (const auto& [control, context] : requests.back().table) found = found || int(control) == id;
        if (!found) missing.push_back(id);
      }
      Press(d, IDCANCEL);
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(missing, std::vector<int>{});
  }
  BindDeviceLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_D.DLL").c_str());
}

// --- Colour adjustment ---

// The tab captions of the dialog in order, and whether the tabs show.
std::string Tabs(HWND d) {
  HWND tab = GetDlgItem(d, 1877);
  std::string out = IsWindowVisible(tab) ? "" : "(hidden) ";
  for (LRESULT i = 0; i < SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0); ++i) {
    WCHAR text[100] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 100;
    SendMessageW(tab, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    std::u16string t = text;
    out += (i ? "|" : "") + std::string(t.begin(), t.end());
  }
  return out;
}
// The child page shown, named by its tab caption (the third object's page
// as "Graphics"), found by a control of its own.
std::string ShownPage(HWND d) {
  static const std::pair<int, const char*> kPages[] = {
      {1744, "Color Matching"}, {2268, "ICC Profiles"}, {1755, "Color Balance"}, {1748, "Others"}, {1887, "Graphics"}};
  for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    for (const auto& [control, name] : kPages)
      if (GetDlgItem(c, control)) return name;
  }
  return "";
}
HWND PageWithControl(HWND d, int id) {
  for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c) && GetDlgItem(c, id)) return c;
  return nullptr;
}

// Which pages are tabs follows the model and the choice: a model without
// the profile page shows matching and others, and for each object with the
// figure object the third object's page alone in its frame; a profile model
// swaps in the profile and figure pages, the page shown last coming back as
// the page standing in for it.
TEST_F(ColourDialogs, AdjustmentPagesFollowTheModelAndTheChoice) {
  g_pModelTable->bColorAdjustDlg = 1, g_pModelTable->nColorAdjustDlgType = 1, g_pModelTable->bColorAdjustIccProf = 0;
  s().ColorAdjustMFP.nMatchSettings = 0;
  s().ColorAdjustMFP.nMatchType = 2;
  std::vector<std::string> seen;
  EXPECT_EQ(Run(146, ColorAdjustDlgProc,
                [&](HWND d) {
                  seen.push_back(Tabs(d) + " / " + ShownPage(d));
                  Press(d, 1741);  // each object, figure selected
                  seen.push_back(Tabs(d) + " / " + ShownPage(d));
                  plat::ui::Pick(GetDlgItem(d, 1739), 0);
                  seen.push_back(Tabs(d) + " / " + ShownPage(d));
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(seen, (std::vector<std::string>{"Color Matching|Others / Color Matching",
                                            "(hidden) Color Matching|Others / Graphics",
                                            "Color Matching|Others / Color Matching"}));
  EXPECT_EQ(+s().ColorAdjustMFP.nMatchSettings, 1);
  EXPECT_EQ(+s().ColorAdjustMFP.nMatchType, 0);

  g_pModelTable->bColorAdjustIccProf = 1;
  s().ColorAdjustMFP.nMatchSettings = 0;
  s().ColorAdjustMFP.nMatchType = 2;
  seen.clear();
  Run(146, ColorAdjustDlgProc, [&](HWND d) {
    plat::ui::ClickTab(GetDlgItem(d, 1877), 2);  // others
    seen.push_back(Tabs(d) + " / " + ShownPage(d));
    Press(d, 1741);
    seen.push_back(Tabs(d) + " / " + ShownPage(d));
    Press(d, 1740);
    seen.push_back(Tabs(d) + " / " + ShownPage(d));
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"Color Matching|ICC Profiles|Others / Others",
                                            "ICC Profiles|Graphics / Graphics",
                                            "Color Matching|ICC Profiles|Others / Others"}));
  EXPECT_EQ(+s().ColorAdjustMFP.nMatchSettings, 0) << "Cancel restores";
}

// The others page stores its choices for the group of the choice; Cancel
// after changes on several pages restores every field; Default on the
// dialog acts on the page shown.
TEST_F(ColourDialogs, AdjustmentPagesStoreTheGroupOfTheChoice) {
  g_pModelTable->bColorAdjustDlg = 1, g_pModelTable->nColorAdjustDlgType = 1, g_pModelTable->bColorAdjustIccProf = 0;
  s().ColorAdjustMFP.nMatchSettings = 1;
  s().ColorAdjustMFP.nMatchType = 1;
  const OEMDEV before = s();
  auto pickKey = [](HWND page, int combo, const char* key) {
    HWND c = GetDlgItem(page, combo);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i)
      if (std::string(reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->szKey) == key) {
        plat::ui::Pick(c, int(i));
        return true;
      }
    return false;
  };
  bool picked = false;
  EXPECT_EQ(Run(146, ColorAdjustDlgProc,
                [&](HWND d) {
                  plat::ui::ClickTab(GetDlgItem(d, 1877), 1);
                  HWND others = PageWithControl(d, 1748);
                  ASSERT_NE(others, nullptr);
                  picked = pickKey(others, 1748, "OT_ScreenReso") && pickKey(others, 1777, "OT_PureBlack_ON");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_TRUE(picked);
  EXPECT_EQ(+s().ColorAdjustMFP.EachPhoto.Others.nScreen, 2);
  EXPECT_EQ(+s().ColorAdjustMFP.EachPhoto.Others.nPureBlack, 2);
  EXPECT_EQ(+s().ColorAdjustMFP.OthersAll.nScreen, +before.ColorAdjustMFP.OthersAll.nScreen);

  // Cancel puts back the whole record; Default copies the page's fields.
  Run(146, ColorAdjustDlgProc, [&](HWND d) {
    plat::ui::ClickTab(GetDlgItem(d, 1877), 1);
    Press(d, 1032);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(+s().ColorAdjustMFP.EachPhoto.Others.nScreen, 2);
  Run(146, ColorAdjustDlgProc, [&](HWND d) {
    plat::ui::ClickTab(GetDlgItem(d, 1877), 1);
    Press(d, 1032);
    Press(d, IDOK);
  });
  const OEMDEV* def = GetSheetDefaultDocSettings(&psp);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(+s().ColorAdjustMFP.EachPhoto.Others.nScreen, +def->ColorAdjustMFP.EachPhoto.Others.nScreen);
}

// The slider page: a number from -9 to 9 is stored as it is typed or the
// trackbar moves; "-" or "12" stores nothing, and leaving the page names
// the slider's range and keeps the page.
TEST_F(ColourDialogs, BalanceSlidersStoreOnlyValuesInRange) {
  s().ColorAdjustMFP.nMatchSettings = 0;
  s().ColorAdjustMFP.BalanceAll = {1, 2, 3, 4};
  HWND host = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  HWND page = CreateChildPage(host, 148, ColorBalancePageProc, &psp);
  ASSERT_NE(page, nullptr);
  SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
  ShowWindow(page, SW_SHOW);
  auto text = [&](int id) {
    WCHAR t[16] = {};
    GetDlgItemTextW(page, id, t, 16);
    return std::u16string(t);
  };
  EXPECT_EQ(text(1756), u"1");
  EXPECT_EQ(SendDlgItemMessageW(page, 1755, TBM_GETPOS, 0, 0), 1);
  SetDlgItemTextW(page, 1756, u"-7");
  EXPECT_EQ(+s().ColorAdjustMFP.BalanceAll.nCyan, -7);
  EXPECT_EQ(SendDlgItemMessageW(page, 1755, TBM_GETPOS, 0, 0), -7);
  for (const char16_t* bad : {u"-", u"12"}) {
    SetDlgItemTextW(page, 1761, bad);
    EXPECT_EQ(+s().ColorAdjustMFP.BalanceAll.nMagenta, 2);
  }
  plat::ui::Slide(GetDlgItem(page, 1767), 9);
  EXPECT_EQ(+s().ColorAdjustMFP.BalanceAll.nYellow, 9);
  EXPECT_EQ(text(1771), u"9");
  plat::ui::ClearMessageBoxes();
  EXPECT_EQ(SendMessageW(page, WM_PAGE_COMMIT, 0, 0), 0);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  WCHAR range[290] = {};
  GetModelMessageText(84, range, 290);
  EXPECT_NE(plat::ui::MessageBoxes()[0].text.find(std::u16string(range).substr(0, 10)), std::u16string::npos);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 1761));
  SetDlgItemTextW(page, 1761, u"-9");
  EXPECT_EQ(SendMessageW(page, WM_PAGE_COMMIT, 0, 0), 1);
  EXPECT_EQ(+s().ColorAdjustMFP.BalanceAll.nMagenta, -9);
  DestroyWindow(host);
}

// The preview's tone table: contrast +9 around a median of 128 is a step at
// 128; lowered contrast squeezes the range about the median; brightness
// shifts and clamps. The median comes from the histogram's half.
TEST(ColourPreview, ToneTableAndMedian) {
  BYTE t[256];
  colour_adjust::BuildToneTable(0, 100, 128, t);
  EXPECT_EQ(t[127], 0);
  EXPECT_EQ(t[128], 255);
  colour_adjust::BuildToneTable(0, -50, 100, t);
  EXPECT_EQ(t[0], 50);
  EXPECT_EQ(t[255], 177);
  colour_adjust::BuildToneTable(0, 0, 128, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  colour_adjust::BuildToneTable(100, 0, 128, t);
  EXPECT_EQ(t[0], 100);
  EXPECT_EQ(t[200], 255);
  colour_adjust::BuildToneTable(0, 50, 100, t);  // x0 = 50, x1 = 177
  EXPECT_EQ(t[50], 0);
  EXPECT_EQ(t[177], 255);
  EXPECT_EQ(t[114], MulDiv(255, 64, 127));
  UINT32 bins[256] = {};
  bins[10] = 3, bins[200] = 2;
  EXPECT_EQ(colour_adjust::MedianLightness(bins, 5), 10);
  bins[10] = 2, bins[200] = 3;
  EXPECT_EQ(colour_adjust::MedianLightness(bins, 5), 200);
  UINT32 top[256] = {};
  top[255] = 4;
  EXPECT_EQ(colour_adjust::MedianLightness(top, 4), 254);
  // Saturation on the HSV fallback: full desaturation gives grey; full
  // saturation moves the weakest channel to 0.
  EXPECT_EQ(colour_adjust::SaturateHsv(RGB(200, 100, 100), -100), RGB(200, 200, 200));
  EXPECT_EQ(GetGValue(colour_adjust::SaturateHsv(RGB(200, 100, 100), 100)), 0);
}


// The ICC profile page lists the model's profiles, then the user's own of
// the sheet: choosing the user's third RGB source for the photographs
// stores 258 with a copy of the user's record; a fixed profile stores its
// value with a record holding only its name; a simulation gray value the
// list does not have is shown as the first entry and stored as it.
TEST_F(ColourDialogs, ProfilePageStoresTheChosenProfileWithItsRecord) {
  BYTE* ui = GetSheetUiState(&psp);
  ASSERT_NE(ui, nullptr);
  auto* rgb = static_cast<BYTE*>(LocalAlloc(LPTR, 12 * 172));
  const char16_t* files[] = {u"A.ICC", u"B.ICC", u"WIDE.ICC"};
  for (int i = 0; i < 3; ++i) std::memcpy(rgb + 172 * i + 82, files[i], std::char_traits<char16_t>::length(files[i]) * 2);
  std::memcpy(rgb + 2 * 172, u"Wide gamut", 20);
  const UINT32 hdd = 2, three = 3;
  std::memcpy(rgb + 2 * 172 + 164, &hdd, 4);
  void* list = rgb;
  std::memcpy(ui + sheet::kUiColourProfileLists, &list, sizeof list);
  std::memcpy(ui + sheet::kUiColourProfileLists + sizeof(void*), &three, 4);

  s().ColorAdjustMFP.nMatchSettings = 1;
  s().ColorAdjustMFP.nMatchType = 1;
  s().nSimCMYKGray = 7;
  HWND host = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  HWND page = CreateChildPage(host, 189, ColorProfilePageProc, &psp);
  ASSERT_NE(page, nullptr);
  SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
  HWND combo = GetDlgItem(page, 2268);
  const LRESULT items = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  ASSERT_EQ(items, 6 + 3) << "six fixed RGB sources and the user's three";
  WCHAR text[260] = {};
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(items - 1), reinterpret_cast<LPARAM>(text));
  WCHAR expected[260] = {};
  FormatColorProfileText(rgb + 2 * 172, expected);
  EXPECT_EQ(std::u16string(text), std::u16string(expected));
  EXPECT_EQ(+s().nSimCMYKGray, 0) << "shown as the first entry and stored";

  plat::ui::Pick(combo, int(items - 1));
  EXPECT_EQ(s().nImageRGBColor, 258);
  EXPECT_EQ(std::memcmp(&s().ImageRGBSc, rgb + 2 * 172, 168), 0);

  s().ColorAdjustMFP.nMatchType = 0;
  SendMessageW(page, WM_PAGE_REFRESH, 0, 0);
  plat::ui::Pick(combo, 1);  // sRGB
  EXPECT_EQ(s().nCharRGBColor, 1);
  EXPECT_EQ(std::u16string(s().CharRGBSc.szProfileName), u"sRGB");
  EXPECT_EQ(s().CharRGBSc.szDownloadName[0], 0);
  EXPECT_EQ(s().nImageRGBColor, 258) << "the photographs keep their profile";

  DestroyWindow(host);
  list = nullptr;
  std::memcpy(ui + sheet::kUiColourProfileLists, &list, sizeof list);
  LocalFree(rgb);
}

}  // namespace
