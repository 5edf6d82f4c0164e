// The length dialogs of the Layout and Finishing pages (binding margin,
// image shift, tab image shift, perfect binding), the print position and
// the date/time format dialogs: opened as the pages open them and driven as
// a user drives them, with the sample model's limits and messages.
#include "dialogs/length_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/text.h"
#include "dialogs/choice_dialogs.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;

class LengthDialogs : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  }

  // Runs the script inside the dialog the modal loop shows; message boxes
  // take their default answer and are recorded.
  static void Script(std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && script) script(m.hwnd);
    });
  }
  // Opens a dialog directly, as the page's dialog button does.
  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    Script(std::move(script));
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  // Opens the Layout page and clicks its button; the dialog runs the script.
  // The page finds the dialog by its export name in the library.
  void RunFromLayout(int button, std::function<void(HWND)> script) {
    HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(library, nullptr);
    const HINSTANCE saved = g_hInstance;
    g_hInstance = library;
    Open();
    ShowPage(1);
    EXPECT_TRUE(IsWindowEnabled(Ctl(button))) << "the Layout page offers button " << button;
    bool shown = false;
    Script([&](HWND d) {
      shown = true;
      script(d);
    });
    Click(button);
    plat::ui::OnModal({});
    EXPECT_TRUE(shown);
    DestroyWindow(sheet);
    sheet = nullptr;
    g_hInstance = saved;
    FreeLibrary(library);
  }

  static std::u16string Get(HWND d, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(d, id, t, 300);
    return t;
  }
  static void TypeIn(HWND d, int id, const std::u16string& text) { plat::ui::Type(GetDlgItem(d, id), text); }
  static void Press(HWND d, int id) { plat::ui::Click(GetDlgItem(d, id)); }
  static bool On(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
  static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static bool Ended(HWND d) {
    INT_PTR r = 0;
    return plat::ui::DialogEnded(d, &r);
  }
  static std::u16string LastMessage() {
    const auto boxes = plat::ui::MessageBoxes();
    return boxes.empty() ? u"" : boxes.back().text;
  }
};

// --- Binding margin ---

// From the Layout page: a front margin typed in millimetres, seen in inches
// after the unit switch (10 mm = 0.39 inch) and back; OK keeps both units.
TEST_F(LengthDialogs, BindingMarginKeepsBothUnitsAcrossTheUnitSwitch) {
  s().bBinding = 1;
  s().nDuplex = 2;
  s().byBindingUnit = 0;
  s().bBindingSame = 0;
  std::u16string inches, back, frontRange;
  RunFromLayout(1052, [&](HWND d) {
    TypeIn(d, 1362, u"10");
    Press(d, 1241);
    inches = Get(d, 1362);
    frontRange = Get(d, 1347);
    Press(d, 1240);
    back = Get(d, 1362);
    Press(d, IDOK);
  });
  EXPECT_EQ(inches, u"0.39");
  EXPECT_EQ(frontRange, u"inch [0.00...1.96]") << "the sample model's 0 to 50 mm";
  EXPECT_EQ(back, u"10");
  EXPECT_EQ(+s().nBindingUp, 10);
  EXPECT_EQ(+s().nBindingUp_Inch, 39);
  EXPECT_EQ(+s().byBindingUnit, 0);
}

// A margin out of range, or an empty one, is refused at OK with the model's
// message naming the side's limits, the focus on its edit; nothing of the
// failing side is stored and the dialog stays open.
TEST_F(LengthDialogs, BindingMarginOutOfRangeIsRefusedAtOk) {
  struct Case {
    const char* name;
    int edit;
    std::u16string text;
    bool inch;
  } cases[] = {
      {"front above the limit", 1362, u"51", false},
      {"back above the limit", 1365, u"51", false},
      {"front empty", 1362, u"", false},
      {"front above the limit in inches", 1362, u"1.97", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::ClearMessageBoxes();
    s().nDuplex = 2;
    s().bBindingSame = 0;
    s().byBindingUnit = c.inch ? 1 : 0;
    s().nBindingUp = 5, s().nBindingDown = 6;
    s().nBindingUp_Inch = 20, s().nBindingDown_Inch = 24;
    bool open = false;
    int focus = 0;
    const INT32 r = Run(117, BindShiftDlgProc, [&](HWND d) {
      TypeIn(d, c.edit, c.text);
      Press(d, IDOK);
      open = !Ended(d);
      focus = GetDlgCtrlID(GetFocus());
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, c.edit);
    const std::u16string expected = c.inch ? u"Enter a margin from 0.00 to 1.96 inch." : u"Enter a margin from 0 to 50 mm.";
    EXPECT_EQ(LastMessage(), u"The value is outside the range.\n\n" + expected);
    EXPECT_EQ(+s().nBindingUp, 5);
    EXPECT_EQ(+s().nBindingDown, 6);
  }
}

// One-sided printing: the back side follows the front and is disabled;
// Cancel puts back the back side the record had.
TEST_F(LengthDialogs, BindingMarginOneSidedTakesTheFrontAndCancelRestores) {
  s().nDuplex = 1;
  s().bBindingSame = 0;
  s().byBindingUnit = 0;
  s().nBindingUp = 12, s().nBindingUp_Inch = 47;
  s().nBindingDown = 3, s().nBindingDown_Inch = 12;
  std::u16string back;
  bool backEnabled = true, sameEnabled = true, same = false;
  const INT32 r = Run(117, BindShiftDlgProc, [&](HWND d) {
    back = Get(d, 1365);
    backEnabled = Enabled(d, 1365);
    sameEnabled = Enabled(d, 1423);
    same = On(d, 1423);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(back, u"12");
  EXPECT_FALSE(backEnabled);
  EXPECT_FALSE(sameEnabled);
  EXPECT_TRUE(same);
  EXPECT_EQ(+s().nBindingDown, 3);
  EXPECT_EQ(+s().nBindingDown_Inch, 12);
  EXPECT_EQ(+s().bBindingSame, 0);
}

// With the back side the same as the front, what is typed in the front edit
// goes into the back edit; the arrows step in the unit shown.
TEST_F(LengthDialogs, BindingMarginBackFollowsTheTypedFront) {
  s().nDuplex = 2;
  s().bBindingSame = 1;
  s().byBindingUnit = 1;
  s().nBindingUp = 10, s().nBindingUp_Inch = 39;
  std::u16string back, stepped;
  const INT32 r = Run(117, BindShiftDlgProc, [&](HWND d) {
    TypeIn(d, 1362, u"1.5x");
    back = Get(d, 1365);
    plat::ui::Spin(GetDlgItem(d, 1364), 2);
    stepped = Get(d, 1362);
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(back, u"1.5");
  EXPECT_EQ(stepped, u"1.52");
  EXPECT_EQ(+s().nBindingUp_Inch, 152);
  EXPECT_EQ(+s().nBindingUp, 39) << "1.52 inch is 38.6 mm";
  EXPECT_EQ(+s().nBindingDown_Inch, 152);
  EXPECT_EQ(+s().nBindingDown, 39);
}

// --- Image shift ---

TEST(ImageShiftRanges, MillimetreRangesInInches) {
  struct Case {
    INT32 lo, hi, inchLo, inchHi;
  } cases[] = {{-250, 250, -984, 984}, {0, 2500, 0, 9842}, {-1000, 1000, -3937, 3937}, {5, 2500, 20, 9842}};
  for (const Case& c : cases) {
    INT32 lo = 0, hi = 0;
    MmRangeToInchRange(c.lo, c.hi, &lo, &hi);
    EXPECT_EQ(lo, c.inchLo) << c.lo;
    EXPECT_EQ(hi, c.inchHi) << c.hi;
  }
  EXPECT_EQ(FormatShiftRangeLabel(0, -1000, 1000), u"mm[-100.0...100.0]");
  EXPECT_EQ(FormatShiftRangeLabel(1, -3937, 3937), u"inch[-3.937...3.937]");
  EXPECT_EQ(FormatShiftRangeLabel(0, -5, 5), u"mm[-0.5...0.5]") << "the sign of a limit above -1";
  EXPECT_EQ(FormatShiftRangeLabel(0, 0, 0), u"");
  EXPECT_EQ(FormatWidthRangeLabel(10, 300), u"mm[1.0...30.0]");
}

// From the Layout page: 10.0 mm typed stores 100 tenths and 394 thousandths
// and shows as 0.394 inch; 0.500 inch typed stores 500 and 127.
TEST_F(LengthDialogs, ImageShiftStoresBothUnits) {
  s().bImgShift = 1;
  s().byImageShiftUnit = 0;
  s().nDuplex = 2;
  s().bImgShiftBackAuto = 0;
  std::u16string inches, label;
  RunFromLayout(1212, [&](HWND d) {
    TypeIn(d, 1258, u"10.0");
    Press(d, 1241);
    inches = Get(d, 1258);
    label = Get(d, 1257);
    TypeIn(d, 1269, u"0.500");
    Press(d, IDOK);
  });
  EXPECT_EQ(inches, u"0.394");
  EXPECT_EQ(label, u"inch[-3.937...3.937]");
  EXPECT_EQ(+s().ImgShiftFronSide.nX, 100);
  EXPECT_EQ(+s().ImgShiftFronSide.nX_Inch, 394);
  EXPECT_EQ(+s().ImgShiftFronSide.nY_Inch, 500);
  EXPECT_EQ(+s().ImgShiftFronSide.nY, 127);
  EXPECT_EQ(+s().byImageShiftUnit, 1);
}

// An inch value above the range still in the edit is clamped to the upper
// limit when the unit switches to millimetres; OK refuses a value out of
// range with the model's message of the field's limits.
TEST_F(LengthDialogs, ImageShiftClampsAtTheSwitchAndRefusesAtOk) {
  s().byImageShiftUnit = 1;
  s().nDuplex = 2;
  std::u16string clamped;
  const INT32 r = Run(182, ImageShiftDlgProc, [&](HWND d) {
    TypeIn(d, 1258, u"5.000");
    Press(d, 1240);
    clamped = Get(d, 1258);
    TypeIn(d, 1269, u"-100.1");
    Press(d, IDOK);
    EXPECT_FALSE(Ended(d));
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1269);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(clamped, u"100.0");
  EXPECT_EQ(LastMessage(), u"The value is outside the range. \nEnter a shift from -100 to 100 mm.");
  EXPECT_EQ(+s().byImageShiftUnit, 1) << "Cancel puts the unit back";
}

// With the back following the front, a front set to the right puts the back
// to the left, down stays down, and typed front distances go to the back; a
// one-sided document disables the follow switch and the whole back side.
TEST_F(LengthDialogs, ImageShiftBackFollowsTheFront) {
  s().byImageShiftUnit = 0;
  s().nDuplex = 2;
  s().bImgShiftBackAuto = 1;
  s().ImgShiftFronSide.byHShift = 0;
  s().ImgShiftBackSide.byHShift = 1;
  bool backLeft = false, backDown = false, backEnabled = true;
  std::u16string backText;
  Run(182, ImageShiftDlgProc, [&](HWND d) {
    Press(d, 1247);
    Press(d, 1249);
    TypeIn(d, 1258, u"12.5");
    backLeft = On(d, 1250);
    backDown = On(d, 1253);
    backText = Get(d, 1265);
    backEnabled = Enabled(d, 1265);
    Press(d, IDOK);
  });
  EXPECT_TRUE(backLeft);
  EXPECT_TRUE(backDown);
  EXPECT_EQ(backText, u"12.5");
  EXPECT_FALSE(backEnabled);
  EXPECT_EQ(+s().ImgShiftBackSide.byHShift, 0);
  EXPECT_EQ(+s().ImgShiftBackSide.byVShift, 1);
  EXPECT_EQ(+s().ImgShiftBackSide.nX, 125);
  EXPECT_EQ(+s().ImgShiftBackSide.nX_Inch, 492);

  s().nDuplex = 1;
  s().bImgShiftBackAuto = 0;
  bool followEnabled = true;
  Run(182, ImageShiftDlgProc, [&](HWND d) {
    followEnabled = Enabled(d, 1607);
    backEnabled = Enabled(d, 1251) || Enabled(d, 1265) || Enabled(d, 1363);
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(followEnabled);
  EXPECT_FALSE(backEnabled);
}

// --- Perfect binding and tab image shift ---

// The spine width within 1.0 to 30.0 mm; 12.34 typed stores 123 tenths; a
// width outside is refused at OK with the model's message. Only the cover
// modes that print on the spine enable the width.
TEST_F(LengthDialogs, PerfectBindingSpineWidth) {
  struct Case {
    std::u16string text;
    bool accepted;
    INT16 stored;
  } cases[] = {{u"1.0", true, 10}, {u"30.0", true, 300}, {u"12.34", true, 123}, {u"0.9", false, 50},
               {u"30.1", false, 50}, {u"", false, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.text));
    plat::ui::ClearMessageBoxes();
    s().nSpinWidth_mm = 50;
    s().nCoverMode = 3;
    std::u16string label;
    const INT32 r = Run(2308, PerfectBindingDlgProc, [&](HWND d) {
      label = Get(d, 2321);
      TypeIn(d, 2319, c.text);
      Press(d, IDOK);
      if (!Ended(d)) Press(d, IDCANCEL);
    });
    EXPECT_EQ(label, u"mm[1.0...30.0]");
    EXPECT_EQ(r, c.accepted ? IDOK : IDCANCEL);
    EXPECT_EQ(+s().nSpinWidth_mm, c.stored);
    if (!c.accepted) {
      EXPECT_EQ(LastMessage(), u"The value is outside the range. \nEnter a spine width from 1 to 30 mm.");
    }
  }
  for (BYTE mode : {1, 2, 3, 4}) {
    s().nCoverMode = mode;
    bool enabled = false;
    Run(2308, PerfectBindingDlgProc, [&](HWND d) {
      enabled = Enabled(d, 2319) && Enabled(d, 2320);
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(enabled, mode > 2) << int(mode);
  }
}

// Two-sided printing or trimming changed in the perfect binding dialog
// offers the Apply of the sheet whose page opened it.
TEST_F(LengthDialogs, PerfectBindingOffersTheSheetsApply) {
  Open();
  bool before = true, after = false;
  Script([&](HWND d) {
    before = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
    Press(d, 2314);
    after = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
    Press(d, IDCANCEL);
  });
  MyDialogBox(g_hDlgResInst, Page(), 2308, PerfectBindingDlgProc, reinterpret_cast<LPARAM>(&psp));
  plat::ui::OnModal({});
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

TEST_F(LengthDialogs, TabImageShiftWidth) {
  struct Case {
    std::u16string text;
    bool accepted;
    INT16 stored;
  } cases[] = {{u"10.0", true, 100}, {u"15.0", true, 150}, {u"9.9", false, 120}, {u"15.1", false, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.text));
    s().nTABWidth_mm = 120;
    const INT32 r = Run(2322, TabImageShiftDlgProc, [&](HWND d) {
      TypeIn(d, 2325, c.text);
      Press(d, IDOK);
      if (!Ended(d)) Press(d, IDCANCEL);
    });
    EXPECT_EQ(r, c.accepted ? IDOK : IDCANCEL);
    EXPECT_EQ(+s().nTABWidth_mm, c.stored);
  }
}

// --- Print position ---

// A stored position outside 0 to 2 checks no radio and OK keeps it; a
// choice is kept at OK, Default takes the default settings' position.
TEST_F(LengthDialogs, PrintPosition) {
  s().nPrintPosition = 7;
  bool any = true;
  EXPECT_EQ(Run(163, PrintPositionDlgProc,
                [&](HWND d) {
                  any = On(d, 1892) || On(d, 1893) || On(d, 1894);
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_FALSE(any);
  EXPECT_EQ(+s().nPrintPosition, 7);
  Run(163, PrintPositionDlgProc, [&](HWND d) {
    Press(d, 1894);
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().nPrintPosition, 2);
  bool top = false;
  Run(163, PrintPositionDlgProc, [&](HWND d) {
    Press(d, 1032);
    top = On(d, 1892);
    Press(d, IDOK);
  });
  EXPECT_TRUE(top);
  EXPECT_EQ(+s().nPrintPosition, 0);
}

// --- Date/time format ---

// The selector chooses the stamp's record; the other record stays as it
// was. Unchecking the time disables its list and drops it from the sample.
TEST_F(LengthDialogs, DateTimeFormatEditsTheChosenStampsRecord) {
  for (BYTE selector : {1, 2}) {
    SCOPED_TRACE(int(selector));
    doc[sheet::kDocUiState + sheet::kUiDateTimeSelector] = selector;
    s().CP_DateTime = {0, 1, 1};
    s().DPE_DateTime = {0, 1, 1};
    std::u16string before, after;
    bool timeEnabled = true;
    EXPECT_EQ(Run(2083, DateTimeFormatDlgProc,
                  [&](HWND d) {
                    before = Get(d, 2089);
                    plat::ui::Pick(GetDlgItem(d, 2085), 4);  // MMDDYY, value 2
                    Press(d, 2086);
                    after = Get(d, 2089);
                    timeEnabled = Enabled(d, 2087);
                    Press(d, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(before, u"26/12/18 2:45 PM");
    EXPECT_EQ(after, u"12/18/26");
    EXPECT_FALSE(timeEnabled);
    const OemDev_CP_DateTime& edited = selector == 1 ? s().CP_DateTime : s().DPE_DateTime;
    const OemDev_CP_DateTime& other = selector == 1 ? s().DPE_DateTime : s().CP_DateTime;
    EXPECT_EQ(+edited.wDateFormat, 2);
    EXPECT_EQ(+edited.bTimeFormat, 0);
    EXPECT_EQ(+edited.wTimeFormat, 1) << "the time format keeps its value";
    EXPECT_EQ(+other.wDateFormat, 0);
    EXPECT_EQ(+other.bTimeFormat, 1);
  }
}

// A stored date format the list lacks leaves no selection: OK refuses with
// the focus on the list until one is chosen; Cancel restores the record.
TEST_F(LengthDialogs, DateTimeFormatNeedsAChoice) {
  doc[sheet::kDocUiState + sheet::kUiDateTimeSelector] = 2;
  s().DPE_DateTime = {9, 0, 2};
  int focus = 0;
  bool open = false;
  EXPECT_EQ(Run(2083, DateTimeFormatDlgProc,
                [&](HWND d) {
                  Press(d, IDOK);
                  open = !Ended(d);
                  focus = GetDlgCtrlID(GetFocus());
                  plat::ui::Pick(GetDlgItem(d, 2087), 0);
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 2085);
  EXPECT_EQ(+s().DPE_DateTime.wDateFormat, 9);
  EXPECT_EQ(+s().DPE_DateTime.wTimeFormat, 2);
}

}  // namespace
