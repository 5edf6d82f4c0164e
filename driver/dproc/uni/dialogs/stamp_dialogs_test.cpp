// The stamp dialogs of the Stamp page (distribution number, numbering),
// opened as the page opens them and driven as a user drives them, with the
// sample model's lists, limits and messages.
#include "dialogs/stamp_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/library_state.h"
#include "core/text.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;

class StampDialogs : public PageSheet {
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
  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }

  // Opens a dialog as the page's button does; the script runs inside it and
  // message boxes take their default answer.
  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && script) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }

  static std::u16string Get(HWND d, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(d, id, t, 300);
    return t;
  }
  static void TypeIn(HWND d, int id, const std::u16string& text) { plat::ui::Type(GetDlgItem(d, id), text); }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(d, id)); }
  static bool On(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static bool Ended(HWND d) {
    INT_PTR r = 0;
    return plat::ui::DialogEnded(d, &r);
  }
  static int Focus() { return GetDlgCtrlID(GetFocus()); }
  static std::u16string LastMessage() {
    const auto boxes = plat::ui::MessageBoxes();
    return boxes.empty() ? u"" : boxes.back().text;
  }
  // Picks the entry whose row carries the key; false when none does.
  static bool PickKey(HWND d, int id, const char* key) {
    HWND combo = GetDlgItem(d, id);
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
      if (o && std::string(o->szKey) == key) {
        plat::ui::Pick(combo, int(i));
        return true;
      }
    }
    return false;
  }
  static std::u16string SelectedText(HWND d, int id) {
    HWND combo = GetDlgItem(d, id);
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    WCHAR t[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(t));
    return t;
  }
};

// --- Distribution number ---

// The opener's selector chooses the pair of fields; the preview shows eight
// digits or as many as the number needs, and the other pair stays as it was.
TEST_F(StampDialogs, DistributionNumberEditsTheOpenersPair) {
  struct Case {
    BYTE target;
    bool fixed;
    std::u16string typed, preview;
  } cases[] = {
      {stamp_dialogs::kStartNumberOfPrintItems, true, u"123", u"00000123"},
      {stamp_dialogs::kStartNumberOfPrintItems, false, u"123", u"123"},
      {stamp_dialogs::kStartNumberOfHeaderFooter, true, u"99999999", u"99999999"},
      {stamp_dialogs::kStartNumberOfHeaderFooter, false, u"7", u"7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + (c.fixed ? " fixed" : " as needed"));
    Ui()[sheet::kUiStartNumberTarget] = c.target;
    s().dwStartNumber = 5, s().bDigit = 0x100;
    s().dwHFE_StartNumber = 6, s().bHFE_Digit = 1;
    std::u16string preview;
    EXPECT_EQ(Run(183, ShareNumberDlgProc,
                  [&](HWND d) {
                    TypeIn(d, 2109, c.typed);
                    Press(d, c.fixed ? 2167 : 2168);
                    preview = Get(d, 2169);
                    Press(d, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(preview, c.preview);
    const bool items = c.target == stamp_dialogs::kStartNumberOfPrintItems;
    EXPECT_EQ(items ? s().dwStartNumber : s().dwHFE_StartNumber, std::stoi(std::string(c.typed.begin(), c.typed.end())));
    EXPECT_EQ(items ? s().bDigit : INT32(s().bHFE_Digit), c.fixed ? 0 : 1) << "the whole flag is 0 or 1";
    EXPECT_EQ(items ? s().dwHFE_StartNumber : s().dwStartNumber, items ? 6 : 5);
  }
}

// Typing 0 or letters stores nothing and the preview keeps the number; OK
// then stays with the focus on the number, without a message. Cancel puts
// back what typing stored.
TEST_F(StampDialogs, DistributionNumberOutOfRangeIsNeverStored) {
  Ui()[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfHeaderFooter;
  s().dwHFE_StartNumber = 7, s().bHFE_Digit = 0;
  std::u16string first, afterZero, afterLetters, typedText;
  bool open = false;
  int focus = 0;
  EXPECT_EQ(Run(183, ShareNumberDlgProc,
                [&](HWND d) {
                  first = Get(d, 2169);
                  TypeIn(d, 2109, u"0");
                  afterZero = Get(d, 2169);
                  Press(d, IDOK);
                  open = !Ended(d);
                  focus = Focus();
                  TypeIn(d, 2109, u"12a");
                  typedText = Get(d, 2109);
                  afterLetters = Get(d, 2169);
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(first, u"00000007");
  EXPECT_EQ(afterZero, u"00000007");
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 2109);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  EXPECT_EQ(typedText, u"12");
  EXPECT_EQ(afterLetters, u"00000012");
  EXPECT_EQ(s().dwHFE_StartNumber, 7) << "Cancel puts back the number typing stored";
}

// Default copies only the chosen pair from the default settings.
TEST_F(StampDialogs, DistributionNumberDefaultTakesOnlyItsPair) {
  Ui()[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfHeaderFooter;
  s().dwHFE_StartNumber = 42, s().bHFE_Digit = 0;
  s().dwStartNumber = 43, s().bDigit = 1;
  std::u16string preview;
  Run(183, ShareNumberDlgProc, [&](HWND d) {
    Press(d, 1032);
    preview = Get(d, 2169);
    Press(d, IDOK);
  });
  const OEMDEV& def = *GetSheetDefaultDocSettings(&psp);
  EXPECT_EQ(s().dwHFE_StartNumber, def.dwHFE_StartNumber);
  EXPECT_EQ(s().bHFE_Digit, def.bHFE_Digit);
  EXPECT_EQ(preview, u"1") << "the sample default: 1, as many digits as needed";
  EXPECT_EQ(s().dwStartNumber, 43);
  EXPECT_EQ(s().bDigit, 1);
}

// --- Numbering ---

// The sample model's range 1 to 9999: four characters at most, the range
// label from the model's format; a choice of each list is stored at once and
// the start number at OK.
TEST_F(StampDialogs, NumberingStoresItsChoicesAndStartNumber) {
  s().nNumberingType = 0, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 1;
  std::u16string range;
  LRESULT limit = 0;
  bool picked = true;
  EXPECT_EQ(Run(193, NumberingDlgProc,
                [&](HWND d) {
                  range = Get(d, 1716);
                  limit = SendDlgItemMessageW(d, 1714, EM_GETLIMITTEXT, 0, 0);
                  picked &= PickKey(d, 1706, "NME_Type_WM");
                  picked &= PickKey(d, 1708, "NME_PTP_1stPageOnly");
                  picked &= PickKey(d, 1039, "NME_Color_Blue");
                  TypeIn(d, 1714, u"250");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_TRUE(picked);
  EXPECT_EQ(range, u"(1-9999)");
  EXPECT_EQ(limit, 4);
  EXPECT_EQ(+s().nNumberingType, 1);
  EXPECT_EQ(+s().nNumberingMode, 1);
  EXPECT_EQ(+s().nNumberingColor, 2);
  EXPECT_EQ(+s().nNumberingStartNum, 250);
}

// A start number outside the range (or none) is refused at OK with the
// model's message and its limits; Cancel leaves every field as it was.
TEST_F(StampDialogs, NumberingRefusesAStartNumberOutOfRange) {
  s().nNumberingType = 0, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 3;
  for (const std::u16string& typed : {u"0", u"", u"00"}) {
    SCOPED_TRACE(std::string(typed.begin(), typed.end()));
    plat::ui::ClearMessageBoxes();
    bool open = false;
    int focus = 0;
    std::u16string text;
    EXPECT_EQ(Run(193, NumberingDlgProc,
                  [&](HWND d) {
                    PickKey(d, 1039, "NME_Color_Red");
                    TypeIn(d, 1714, u"9x");
                    text = Get(d, 1714);
                    TypeIn(d, 1714, typed);
                    Press(d, IDOK);
                    open = !Ended(d);
                    focus = Focus();
                    Press(d, IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, 1714);
    EXPECT_NE(LastMessage().find(u"Enter a start number from 1 to 9999."), std::u16string::npos) << plat::Utf16ToUtf8(LastMessage());
    EXPECT_EQ(text, u"9") << "only the digits stay";
    EXPECT_EQ(+s().nNumberingColor, 0) << "Cancel puts back the colour chosen meanwhile";
    EXPECT_EQ(+s().nNumberingStartNum, 3);
  }
}

// Without the model's type switch the type controls are hidden, yet OK still
// needs a type row that matches the settings; a colour switch that is off
// hides the colour. A stored type no row carries stops OK at that list.
TEST_F(StampDialogs, NumberingHiddenListsStillNeedAChoice) {
  g_pModelTable->bNumberDlgType = 0;
  g_pModelTable->bNumberDlgColor = 0;
  s().nNumberingType = 9, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 3;
  bool typeShown = true, colourShown = true, open = false;
  int focus = 0;
  Run(193, NumberingDlgProc, [&](HWND d) {
    typeShown = Shown(d, 1706) || Shown(d, 1705);
    colourShown = Shown(d, 1039) || Shown(d, 1717);
    Press(d, IDOK);
    open = !Ended(d);
    focus = Focus();
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(typeShown);
  EXPECT_FALSE(colourShown);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 1706);
  EXPECT_EQ(+s().nNumberingType, 9);
}

}  // namespace
