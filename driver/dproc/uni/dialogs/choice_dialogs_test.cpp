// The N-up and booklet style, media per tray, font setting and consumables
// dialogs, run modally over a document sheet's context as their pages run
// them, with the sample model's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "constraints/cst_binding.h"
#include "dialogs/choice_dialogs.h"
#include "dialogs/consumables_dialog.h"
#include "dialogs/media_type_dialogs.h"
#include "model/fixed_tables.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/option_texts.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/device_library.h"
#include "settings/sheet_context.h"
#include "snmpd_agent.h"

namespace {

using page_test::PageSheet;

class ChoiceDialogs : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  ModelTable savedModel{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    savedModel = *g_pModelTable;
  }
  void TearDown() override {
    *g_pModelTable = savedModel;
    PageSheet::TearDown();
  }

  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(d, id)); }
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  // The keys of a combo's entries, in order.
  static std::vector<std::string> Keys(HWND d, int id) {
    std::vector<std::string> keys;
    HWND c = GetDlgItem(d, id);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i)
      keys.push_back(reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->szKey);
    return keys;
  }
  static std::string SelectedKey(HWND d, int id) {
    HWND c = GetDlgItem(d, id);
    const LRESULT sel = SendMessageW(c, CB_GETCURSEL, 0, 0);
    return sel < 0 ? "" : reinterpret_cast<const FeatureOptionHead*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(sel), 0))->szKey;
  }
  static bool PickKey(HWND d, int id, const char* key) {
    const std::vector<std::string> keys = Keys(d, id);
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) {
        plat::ui::Pick(GetDlgItem(d, id), int(i));
        return true;
      }
    return false;
  }
  static std::vector<std::u16string> Headings(HWND d, int list) {
    std::vector<std::u16string> out;
    HWND l = GetDlgItem(d, list);
    for (int c = 0; c < 10; ++c) {
      WCHAR text[64] = {};
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT;
      col.pszText = text;
      col.cchTextMax = 63;
      if (!SendMessageW(l, LVM_GETCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col))) break;
      out.push_back(text);
    }
    return out;
  }
};

// --- N-up and booklet styles ---

// A poster hides the order and the border line and shows the paste border;
// OK then keeps only the paste border of the checks.
TEST_F(ChoiceDialogs, APosterShowsOnlyThePasteBorder) {
  s().bNup = 1;
  s().nNup = 2;
  s().nOrientation = 1;
  s().bNupBorder_ui = 1;
  s().nPosterMarginLine = 0;
  bool orderShown = true, borderShown = true, pasteShown = false;
  const INT32 r = Run(116, NupStyleDlgProc, [&](HWND d) {
    EXPECT_TRUE(Shown(d, 1405));
    EXPECT_FALSE(Shown(d, 1580));
    ASSERT_TRUE(PickKey(d, 1025, "2x2"));
    orderShown = Shown(d, 1405) || Shown(d, 1404);
    borderShown = Shown(d, 1837) || Shown(d, 1578);
    pasteShown = Shown(d, 1580) && Enabled(d, 1580);
    Press(d, 1580);
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_FALSE(orderShown);
  EXPECT_FALSE(borderShown);
  EXPECT_TRUE(pasteShown);
  EXPECT_EQ(+s().nNup, 7);
  EXPECT_EQ(+s().byPosterPages, 2);
  EXPECT_EQ(+s().nPosterMarginLine, 1);
  EXPECT_EQ(+s().bNupBorder_ui, 1) << "the border line check is not read for a poster";
}

// Without the model's poster switch no poster is offered; from 2-up to
// 4-up in portrait the order list becomes the four corner orders and the
// order moves into it.
TEST_F(ChoiceDialogs, TheOrderListFollowsTheNupChoice) {
  g_pModelTable->bPoster = 0;
  s().bNup = 1;
  s().nNup = 1;
  s().nOrientation = 1;
  s().nPageLayout = 1;
  std::vector<std::string> nups, before, after;
  std::string order;
  Run(116, NupStyleDlgProc, [&](HWND d) {
    nups = Keys(d, 1025);
    before = Keys(d, 1405);
    ASSERT_TRUE(PickKey(d, 1025, "4up"));
    after = Keys(d, 1405);
    order = SelectedKey(d, 1405);
    Press(d, IDOK);
  });
  EXPECT_EQ(nups, (std::vector<std::string>{"2up", "4up", "6up", "9up", "16up"}));
  EXPECT_EQ(before, (std::vector<std::string>{"LeftToRight", "RightToLeft"}));
  EXPECT_EQ(after, (std::vector<std::string>{"UpperLeft_Rows", "UpperLeft_Colum", "UpperRight_Rows", "UpperRight_Colum"}));
  EXPECT_FALSE(order.empty()) << "the order was moved into the new list";
  EXPECT_EQ(+s().nNup, 2);
  EXPECT_GE(+s().nPageLayout, 4);
  EXPECT_LE(+s().nPageLayout, 7);
}

// Each pages-per-sheet choice carries the model's name for it, posters too.
TEST_F(ChoiceDialogs, TheNupChoicesCarryTheModelsNames) {
  s().bNup = 1;
  s().nNup = 1;
  std::vector<std::u16string> names;
  Run(116, NupStyleDlgProc, [&](HWND d) {
    HWND c = GetDlgItem(d, 1025);
    for (LRESULT i = 0; i < SendMessageW(c, CB_GETCOUNT, 0, 0); ++i)
      names.push_back(reinterpret_cast<const FeatureOption146*>(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0))->szName);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(names, (std::vector<std::u16string>{u"2 in 1", u"4 in 1", u"6 in 1", u"9 in 1", u"16 in 1", u"2 x 2 poster",
                                                u"3 x 3 poster", u"4 x 4 poster"}));
}

// Unchecking the border line disables the border kind and keeps its choice;
// Cancel puts everything back.
TEST_F(ChoiceDialogs, TheBorderKindFollowsItsCheckBox) {
  s().bNup = 1;
  s().nNup = 1;
  s().bNupBorder_ui = 1;
  s().bPageBorder = 2;
  bool enabled = true;
  std::string kind;
  EXPECT_EQ(Run(116, NupStyleDlgProc,
                [&](HWND d) {
                  Press(d, 1837);
                  enabled = Enabled(d, 1578);
                  kind = SelectedKey(d, 1578);
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(kind, "BorderLine_Line");
  EXPECT_EQ(+s().bNupBorder_ui, 1);
}

// Landscape booklets bind at the top or the bottom; the choice is kept.
TEST_F(ChoiceDialogs, TheBookletBindingsFollowTheOrientation) {
  for (BYTE orientation : {1, 2}) {
    s().nOrientation = orientation;
    s().nDuplex = 3;
    s().nBookletOrder = orientation == 1 ? 1 : 3;
    std::vector<std::string> keys;
    Run(134, BookletStyleDlgProc, [&](HWND d) {
      keys = Keys(d, 1590);
      plat::ui::Pick(GetDlgItem(d, 1590), 1);
      Press(d, 1406);
      Press(d, IDOK);
    });
    EXPECT_EQ(keys, orientation == 1 ? (std::vector<std::string>{"BookletLeft", "BookletRight"})
                                     : (std::vector<std::string>{"BookletTop", "BookletBottom"}));
    EXPECT_EQ(+s().nBookletOrder, orientation == 1 ? 2 : 4);
  }
}

// --- Media per tray ---

// The model's media dialog type decides the columns of the tray list and
// the media choices shown.
TEST_F(ChoiceDialogs, TheMediaDialogTypeChoosesTheColumns) {
  g_pModelTable->bMediaWeight = 1;
  g_pModelTable->bMediaColor = 1;
  g_pModelTable->bMediaPrePunched = 1;
  struct Case {
    INT32 type;
    size_t columns;
    bool weight, colour;
  } cases[] = {{1, 5, true, true}, {2, 4, false, true}, {3, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_pModelTable->nMediaTypeDlgType = c.type;
    size_t columns = 0;
    bool type = false, weight = true, colour = true;
    Run(130, MediaTypeDlgProc, [&](HWND d) {
      columns = Headings(d, 1848).size();
      type = Shown(d, 1003);
      weight = Shown(d, 1086);
      colour = Shown(d, 1091);
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(columns, c.columns);
    EXPECT_TRUE(type);
    EXPECT_EQ(weight, c.weight);
    EXPECT_EQ(colour, c.colour);
  }
}

// The dialog opens on the document's tray and edits its record; the rules
// address that tray while it is open; after OK the document's paper source
// and media type are back, the tray's new media stays.
TEST_F(ChoiceDialogs, TheTrayDialogEditsTheSelectedTraysMedia) {
  g_pModelTable->nMediaTypeDlgType = 3;
  s().nDefaultSource = 258;  // Tray 2
  s().nMediaType = 257;
  s().PTInfoEach[1].nPaperType2 = 257;
  int selected = -1;
  INT32 mode = 0, ruleTray = 0;
  const INT32 r = Run(130, MediaTypeDlgProc, [&](HWND d) {
    selected = int(SendMessageW(GetDlgItem(d, 1848), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    mode = g_MediaDialogMode;
    ASSERT_TRUE(PickKey(d, 1003, "MediaThick"));
    ruleTray = g_MediaTypeDlgState.nTraySource;
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(ruleTray, 258);
  EXPECT_EQ(g_MediaDialogMode, 0);
  EXPECT_EQ(+s().PTInfoEach[1].nPaperType2, 259);
  EXPECT_EQ(+s().nDefaultSource, 258);
  EXPECT_EQ(+s().nMediaType, 257);
}

// Taking the device's media copies what it reported and leaves a field the
// device did not know; without the device part the dialog is shorter and
// has neither the device list nor the copy button.
TEST_F(ChoiceDialogs, TheDevicesMediaAreTakenWhereKnown) {
  g_pModelTable->nMediaTypeDlgType = 1;
  g_pModelTable->bMediaColor = 1;
  s().nDefaultSource = 257;
  s().PTInfoEach[0].nPaperType2 = 257;
  s().PTInfoEach[0].nPaperColor = 5;
  std::strcpy(s().PTInfoEach[0].szKey, "InTray1");
  // The sheet's tray media state: device data, tray 1 thick, colour unknown.
  BYTE* state = GetSheetTrayMediaState(&psp);
  ASSERT_NE(state, nullptr);
  const INT32 on = 1;
  std::memcpy(state, &on, 4);
  TrayMediaRecord t{};
  std::memcpy(t.reserved_0, "InTray1", 7);
  t.nMediaType = 259;
  t.nMediaColor = -1;
  t.nHoles = 255;
  std::memcpy(state + 264, &t, sizeof t);
  RECT full{}, shorter{};
  Run(130, MediaTypeDlgProc, [&](HWND d) {
    GetWindowRect(d, &full);
    Press(d, 1899);
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().PTInfoEach[0].nPaperType2, 259);
  EXPECT_EQ(+s().PTInfoEach[0].nPaperColor, 5);

  g_pModelTable->bMediaTypeDlgDevStatus = 0;
  bool listShown = true, copyShown = true;
  Run(130, MediaTypeDlgProc, [&](HWND d) {
    GetWindowRect(d, &shorter);
    listShown = Shown(d, 1844);
    copyShown = Shown(d, 1899);
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(listShown);
  EXPECT_FALSE(copyShown);
  EXPECT_LT(shorter.bottom - shorter.top, full.bottom - full.top);
}

// The auto-tray dialog edits the media automatic selection asks for;
// Default takes the default settings' and Cancel the old ones.
TEST_F(ChoiceDialogs, TheAutoTrayDialogEditsTheAutoRecord) {
  g_pModelTable->nMediaTypeDlgType = 3;
  s().PTInfoAuto.nPaperType2 = 257;
  Run(164, MediaTypeAutoDlgProc, [&](HWND d) {
    EXPECT_EQ(g_MediaDialogMode, 1);
    ASSERT_TRUE(PickKey(d, 1003, "MediaRecycled"));
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().PTInfoAuto.nPaperType2, 258);
  EXPECT_EQ(g_MediaDialogMode, 0);
  Run(164, MediaTypeAutoDlgProc, [&](HWND d) {
    ASSERT_TRUE(PickKey(d, 1003, "MediaThick"));
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(+s().PTInfoAuto.nPaperType2, 258);
}


// --- Font setting ---

// On a PostScript sheet only the download method and the substitute check
// box are shown, with all four methods; OK stores both, Cancel restores.
TEST_F(ChoiceDialogs, FontSettingOnAPostScriptSheet) {
  s().nFontDownLoad = 0;
  s().nTTFont = 1;
  std::vector<std::string> methods;
  bool tableShown = true, checked = true;
  RECT box{};
  EXPECT_EQ(Run(121, FontSettingDlgProc,
                [&](HWND d) {
                  methods = Keys(d, 1491);
                  tableShown = Shown(d, 1493) || Shown(d, 1496);
                  checked = IsDlgButtonChecked(d, 1492) == BST_CHECKED;
                  GetWindowRect(d, &box);
                  ASSERT_TRUE(PickKey(d, 1491, "BitmapDownload"));
                  Press(d, 1492);
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(methods, (std::vector<std::string>{"FontDownloadAuto", "OutlineDownload", "BitmapDownload", "NativeTTDownload"}));
  EXPECT_FALSE(tableShown);
  EXPECT_FALSE(checked) << "TrueType fonts are downloaded";
  EXPECT_LT(box.bottom - box.top, 200) << "the dialog is shorter without the table";
  EXPECT_EQ(+s().nFontDownLoad, 2);
  EXPECT_EQ(+s().nTTFont, 0);
  Run(121, FontSettingDlgProc, [&](HWND d) {
    ASSERT_TRUE(PickKey(d, 1491, "OutlineDownload"));
    Press(d, 1492);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(+s().nFontDownLoad, 2);
  EXPECT_EQ(+s().nTTFont, 0);
}


// --- Consumables ---

// The package's device library asks the device (snmpd standing for it) for
// its supplies: a level shows its bar and percent, a state its text in the
// model's words, a supply the library does not ask for disappears with its
// name, and a heading or a supply without an answer keeps only its name.
TEST_F(ChoiceDialogs, ConsumablesFromTheDevice) {
  SnmpdAgent agent(std::string(ZEMRA_SOURCE_DIR) + "/driver/ddproc/uni/testdata/snmpd.conf.in");
  ASSERT_TRUE(agent.ok()) << "snmpd did not start";
  BYTE* ui = doc.data() + sheet::kDocUiState;
  std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  const std::string address = agent.address();
  std::memcpy(ui + sheet::kUiPrinterAddress, address.data(), address.size());
  struct Row {
    const char* name;
    int row;
    bool nameShown, stateShown, barShown;
    std::u16string text;  // the percent or the state text
    int position;
  } rows[] = {
      {"a heading", 1, true, false, false, u"", -1},
      {"cyan: 150 of 200", 2, true, false, true, u"75%", 75},
      {"magenta: some of an unknown capacity", 3, true, false, true, u"100%", 100},
      {"yellow: more than its capacity", 4, true, false, false, u"", -1},
      {"black: no answer", 5, true, false, false, u"", -1},
      {"print unit: not asked", 6, false, false, false, u"", -1},
      {"waste toner box: a state", 11, true, true, false, u"Nearly full", -1},
  };
  plat::ui::ClearMessageBoxes();
  Run(152, ConsumablesDlgProc, [&](HWND d) {
    for (const Row& r : rows) {
      const int base = 1784 + 4 * (r.row - 1);
      SCOPED_TRACE(r.name);
      EXPECT_EQ(Shown(d, base), r.nameShown);
      EXPECT_EQ(Shown(d, base + 1), r.stateShown);
      EXPECT_EQ(Shown(d, base + 2), r.barShown);
      EXPECT_EQ(Shown(d, base + 3), r.barShown);
      WCHAR text[64] = {};
      if (r.barShown) GetDlgItemTextW(d, base + 3, text, 64);
      if (r.stateShown) GetDlgItemTextW(d, base + 1, text, 64);
      EXPECT_EQ(std::u16string(text), r.text);
      if (r.position >= 0) {
        EXPECT_EQ(SendDlgItemMessageW(d, base + 2, PBM_GETPOS, 0, 0), r.position);
      }
    }
    Press(d, 2);
  });
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

// Without a printer address the rows keep what they show; with one but no
// device library to ask, the dialog says the printer is not supported and
// the rows stay. A model without the web shop has no "Order on-line".
TEST_F(ChoiceDialogs, ConsumablesWithoutADeviceToAsk) {
  BYTE* ui = doc.data() + sheet::kDocUiState;
  std::memset(ui + sheet::kUiPrinterAddress, 0, sheet::kUiPrinterAddressBytes);
  std::u16string name, state;
  bool barShown = false;
  EXPECT_EQ(Run(152, ConsumablesDlgProc,
                [&](HWND d) {
                  WCHAR text[64] = {};
                  GetDlgItemTextW(d, 1784, text, 64);
                  name = text;
                  GetDlgItemTextW(d, 1789, text, 64);
                  state = text;
                  barShown = Shown(d, 1790);
                  Press(d, 2);
                }),
            2);
  EXPECT_EQ(name, u"Toner") << "the model's name of the first supply";
  EXPECT_EQ(state, u"Status2") << "the template's text stays";
  EXPECT_TRUE(barShown);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  std::memcpy(ui + sheet::kUiPrinterAddress, "192.0.2.9", 9);
  // A kit without its device library (the package delivers one).
  UnbindDeviceLibrary();
  const BYTE shop = g_bWebShopSwitch;
  g_bWebShopSwitch = 0;
  bool shopEnabled = true;
  RECT shopRect{};
  Run(152, ConsumablesDlgProc, [&](HWND d) {
    shopEnabled = Enabled(d, 1783);
    GetWindowRect(GetDlgItem(d, 1783), &shopRect);
    Press(d, 1782);
    Press(d, 2);
  });
  g_bWebShopSwitch = shop;
  BindDeviceLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_D.DLL").c_str());
  EXPECT_FALSE(shopEnabled);
  EXPECT_EQ(shopRect.right - shopRect.left, 0);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u) << "at the start and at Refresh";
  EXPECT_EQ(boxes[0].text, u"Printer is not support.");
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
}

}  // namespace
