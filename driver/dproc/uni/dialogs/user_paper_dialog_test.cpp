// The user-defined paper size dialog over the Basic page's sheet, run
// modally as the page runs it and driven as a user would.
#include "dialogs/user_paper_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;
// Controls are addressed by these ids in the scripts below. The width edit has a second use in
// Run, where its presence tells the paper size dialog from other modal dialogs.
constexpr int kWidth = 1336, kLength = 1337, kWidthSpin = 1338, kWidthRange = 1273, kLengthRange = 1411,
              kMillimetres = 1240, kInches = 1241, kDefault = 1032;

// Narrow strings let the expectations compare with plain literals and print readably on failure.
std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// Model limits a test changes, put back when it ends.
class ModelLimits {
 public:
  // The whole table is copied by value and the destructor writes it back. A test that leaves early
  // through an ASSERT therefore still restores the limits for the next one.
  ModelLimits() : saved_(*g_pModelTable) {}
  ~ModelLimits() { *g_pModelTable = saved_; }
  ModelTable& operator*() { return *g_pModelTable; }
  ModelTable* operator->() { return g_pModelTable; }

 private:
  ModelTable saved_;
};

// Fixture on top of the page's sheet. SetUp gives a known input paper, Run opens the dialog and
// lets a script act inside the modal call, and the test then checks the settings, the return code
// and the recorded message boxes.
class UserPaperDialogTest : public PageSheet {
 protected:
  // Stands in for the page context. Its lParam points at the sheet document, and Run hands its
  // address to the dialog as the init parameter.
  PROPSHEETPAGEW psp{};
  // The message boxes of the latest Run alone, since Run clears the record before it opens the
  // dialog.
  std::vector<plat::ui::MessageBoxRecord> boxes;

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    // Unit 0 is millimetres. Sizes are kept in tenths of a millimetre and thousandths of an inch,
    // and the two agree here: (2100 * 1000 + 127) / 254 = 8268 and (2970 * 1000 + 127) / 254 =
    // 11693.
    s().byUnitInUserDefPaper = 0;
    s().sizInUserDefPaperMM.cx = 2100, s().sizInUserDefPaperMM.cy = 2970;
    s().sizInUserDefPaperIN.cx = 8268, s().sizInUserDefPaperIN.cy = 11693;
  }

  // Runs the dialog as the Basic page runs it (for the output paper when
  // asked); the script acts on it; message boxes answer `answer`.
  INT32 Run(std::function<void(HWND)> script, int answer = IDYES, bool output = false) {
    // The value 2 directs the dialog to the output user paper, 0 to the input one. It must be
    // written before the dialog opens.
    page::WriteUiInt(&psp, page::kUiDialogMode, output ? 2 : 0);
    plat::ui::ClearMessageBoxes();
    // The hook also runs for message boxes raised while the script is pressing a button, so the
    // box case comes first and answers without calling the script again.
    plat::ui::OnModal([script, answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = answer;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kWidth)) return;
      script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 151, UserPaperDlgProc, reinterpret_cast<LPARAM>(&psp));
    // The hook holds the script, which captures locals of the calling test by reference, so it is
    // taken out before those locals go away.
    plat::ui::OnModal({});
    boxes = plat::ui::MessageBoxes();
    return r;
  }
  static std::string Get(HWND d, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(d, id, t, 300);
    return U8(t);
  }
  static void Type(HWND d, int id, const char* text) {
    // Pumping afterwards lets queued messages run, so that the next read sees their effect.
    plat::ui::Type(GetDlgItem(d, id), plat::Utf8ToUtf16(text));
    plat::ui::Pump();
  }
  static void Press(HWND d, int id) {
    plat::ui::Click(GetDlgItem(d, id));
    plat::ui::Pump();
  }
  // Presses OK; true when the dialog closed.
  static bool Ok(HWND d) {
    Press(d, IDOK);
    INT_PTR r = 0;
    return plat::ui::DialogEnded(d, &r);
  }
};

// 250.5 mm is stored as 2505 tenths, and the inch size follows as (2505 * 1000 + 127) / 254 =
// 9862. For 300 mm it is 3000127 / 254 = 11811.
TEST_F(UserPaperDialogTest, ShowsTheSizeWithinTheModelLimitsAndKeepsWhatIsTyped) {
  std::string width, range, lengthRange;
  const INT32 r = Run([&](HWND d) {
    width = Get(d, kWidth);
    range = Get(d, kWidthRange);
    lengthRange = Get(d, kLengthRange);
    Type(d, kWidth, "250.5");
    Type(d, kLength, "300");
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  // The sample model shows tenths of a millimetre.
  EXPECT_EQ(width, "210.0");
  EXPECT_EQ(range, "mm [100.0...320.0]");
  EXPECT_EQ(lengthRange, "mm [148.0...457.0]");
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2505);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cy, 3000);
  // Thousandths of an inch go with them.
  EXPECT_EQ(+s().sizInUserDefPaperIN.cx, 9862);
  EXPECT_EQ(+s().sizInUserDefPaperIN.cy, 11811);
  EXPECT_TRUE(boxes.empty());
}

// The inch limits come from the millimetre ones, rounded inwards: the minimum width of 1000 tenths
// gives (1000000 + 253) / 254 = 3938, and the maximum length of 4570 gives 4570000 / 254 = 17992.
// So 17.993 is too long by a single thousandth.
TEST_F(UserPaperDialogTest, RefusesSizesOutsideTheLimitsAndStoresNothing) {
  struct Case {
    const char* name;
    bool inches;
    const char* width;
    const char* length;
    const char* message;  // the limits the warning names
  } const cases[] = {
      {"width below", false, "99.9", "200", "Enter a width from 100.0 to 320.0 mm."},
      {"width above", false, "320.1", "200", "Enter a width from 100.0 to 320.0 mm."},
      {"empty width", false, "", "200", "Enter a width from 100.0 to 320.0 mm."},
      {"length above", false, "200", "457.1", "Enter a length from 148.0 to 457.0 mm."},
      {"inch width below", true, "3.936", "8", "Enter a width from 3.938 to 12.598 inches."},
      {"inch length above", true, "5", "17.993", "Enter a length from 5.827 to 17.992 inches."},
  };
  for (const Case& c : cases) {
    // A copy of the whole record, compared bytewise at the end so that a change to any field
    // shows, not just one to the sizes.
    const auto before = s();
    // Starting from true makes the check below fail if the script never ran.
    bool closed = true;
    const INT32 r = Run([&](HWND d) {
      // The unit is switched before typing, because the figures are read in the unit shown.
      if (c.inches) Press(d, kInches);
      Type(d, kWidth, c.width);
      Type(d, kLength, c.length);
      closed = Ok(d);
      // A refused OK leaves the dialog open, so the script has to cancel for the modal call to
      // return.
      if (!closed) Press(d, IDCANCEL);
    });
    EXPECT_FALSE(closed) << c.name;
    EXPECT_EQ(r, IDCANCEL) << c.name;
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_NE(U8(boxes[0].text).find("The value is outside the range.\n\n"), std::string::npos) << c.name;
    EXPECT_NE(U8(boxes[0].text).find(c.message), std::string::npos) << c.name << ": " << U8(boxes[0].text);
    EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0) << c.name;
  }
}

// Models that show whole millimetres: the rounded limits a user types stand
// for the exact ones, and the warning names both.
TEST_F(UserPaperDialogTest, WholeMillimetresStandForTheExactLimits) {
  ModelLimits model;
  // With this flag at 0 the dialog shows whole millimetres and works in hundredths of an inch. The
  // limits 1004 and 2976 then show as (1004 + 5) / 10 = 100 and (2976 + 5) / 10 = 298.
  model->bPaperFigureMFP = 0;
  model->wUserPaperWidthMin = 1004, model->wUserPaperWidthMax = 2976;
  model->nUserPaperWidthMin = 1004, model->nUserPaperWidthMax = 2976;
  std::string range;
  Run([&](HWND d) {
    range = Get(d, kWidthRange);
    Type(d, kWidth, "100");
    Press(d, IDOK);
  });
  EXPECT_EQ(range, "mm [100...298]");
  // The typed 100 means 1000 tenths, which is below 1004, yet it equals the limit as shown and is
  // stored as the exact limit.
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 1004);
  // Plain rounding would give (100400 + 127) / 254 = 395, which is 1003 tenths and under the
  // minimum. MinimumToInch gives (100400 + 253) / 254 = 396.
  EXPECT_EQ(+s().sizInUserDefPaperIN.cx, 396);  // hundredths, rounded up into the range
  Run([&](HWND d) {
    Type(d, kWidth, "298");
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2976);
  Run([&](HWND d) {
    Type(d, kWidth, "299");
    if (!Ok(d)) Press(d, IDCANCEL);
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(U8(boxes[0].text).find("from 100(100.4) to 298(297.6) mm"), std::string::npos) << U8(boxes[0].text);
}

TEST_F(UserPaperDialogTest, SwitchingTheUnitShowsTheOtherUnitsStoredValue) {
  // 210 mm converts to 8268, so reading 8.500 after the switch proves that the stored inch value
  // is shown and not a conversion.
  s().sizInUserDefPaperIN.cx = 8500;  // not the converted 210 mm
  std::string inches, back;
  Run([&](HWND d) {
    Press(d, kInches);
    inches = Get(d, kWidth);
    Press(d, kMillimetres);
    back = Get(d, kWidth);
    Press(d, IDOK);
  });
  EXPECT_EQ(inches, "8.500");
  EXPECT_EQ(back, "210.0");
  EXPECT_EQ(+s().byUnitInUserDefPaper, 0);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2100);
  // An out-of-range value typed in one unit is clamped before the switch.
  Run([&](HWND d) {
    // 400 mm is clamped to the maximum of 3200 tenths, which in inches is 3200000 / 254 = 12598,
    // rounded down to stay within the range.
    Type(d, kWidth, "400");
    Press(d, kInches);
    inches = Get(d, kWidth);
    Press(d, IDOK);
  });
  EXPECT_EQ(inches, "12.598");
  EXPECT_EQ(+s().byUnitInUserDefPaper, 1);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 3200);
  EXPECT_EQ(+s().sizInUserDefPaperIN.cx, 12598);
}

TEST_F(UserPaperDialogTest, OkKeepsOnlyTheUnitAndTheSize) {
  // The count is changed behind the open dialog. OK must put back the settings as they were on
  // opening and carry over just the unit and sizes, so the old count returns.
  const WORD copies = s().nCopies;
  Run([&](HWND d) {
    // Something else changes the record while the dialog is open.
    s().nCopies = WORD(copies + 5);
    Type(d, kWidth, "200");
    Press(d, IDOK);
  });
  EXPECT_EQ(+s().nCopies, copies);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2000);
}

TEST_F(UserPaperDialogTest, CancelAndDefault) {
  Run([&](HWND d) {
    Type(d, kWidth, "250");
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2100);
  // Set away from the default so that pressing the default button has something to change.
  s().sizInUserDefPaperMM.cx = 1500;
  std::string width;
  Run([&](HWND d) {
    Press(d, kDefault);
    width = Get(d, kWidth);
    Press(d, IDOK);
  });
  const OEMDEV* def = GetSheetDefaultDocSettings(&psp);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, +def->sizInUserDefPaperMM.cx);
  EXPECT_EQ(+s().sizInUserDefPaperIN.cx, paper_units::TenthsToInch(+def->sizInUserDefPaperMM.cx, 1000));
}

TEST_F(UserPaperDialogTest, TheOutputPaperWhenTheOutputListOpensIt) {
  s().byUnitOutUserDefPaper = 0;
  s().sizOutUserDefPaperMM.cx = 1200, s().sizOutUserDefPaperMM.cy = 1800;
  std::string width;
  Run(
      [&](HWND d) {
        width = Get(d, kWidth);
        Type(d, kLength, "190");
        Press(d, IDOK);
      },
      IDYES, true);
  EXPECT_EQ(width, "120.0");
  EXPECT_EQ(+s().sizOutUserDefPaperMM.cy, 1900);
  EXPECT_EQ(+s().sizInUserDefPaperMM.cy, 2970);
}

TEST_F(UserPaperDialogTest, TheSpinStopsAtTheRangesEnd) {
  // Two steps of a tenth lead from 319.8 to 320.0, and the further steps leave the value at the
  // limit.
  s().sizInUserDefPaperMM.cx = 3198;
  std::vector<std::string> shown;
  Run([&](HWND d) {
    for (int i = 0; i < 4; ++i) {
      plat::ui::Spin(GetDlgItem(d, kWidthSpin), 1);
      plat::ui::Pump();
      shown.push_back(Get(d, kWidth));
    }
    Press(d, IDOK);
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"319.9", "320.0", "320.0", "320.0"}));
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 3200);
}

TEST_F(UserPaperDialogTest, WidthAboveLengthOnModelsThatForbidIt) {
  ModelLimits model;
  model->bPaperLLargerThanW = 1;
  bool closed = true;
  Run([&](HWND d) {
    Type(d, kWidth, "300");
    Type(d, kLength, "299.9");
    closed = Ok(d);
    if (!closed) {
      Type(d, kLength, "300");
      closed = Ok(d);
    }
  });
  EXPECT_TRUE(closed) << "a width equal to the length passes";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].text), "The width of the paper must not be greater than its length.");
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 3000);
}

TEST_F(UserPaperDialogTest, LongPaperWidthIsAskedAbout) {
  ModelLimits model;
  model->bUseLongLengthPaper = 1;
  model->wLongPaperWidthMin = 2100, model->wLongPaperWidthMax = 2970;
  model->wLongPaperLengthMin = 4580, model->wLongPaperLengthMax = 12000;
  // The ordinary length limit is raised as well, since 1000 mm lies beyond the sample model's
  // 457.0 mm and would otherwise be out of range.
  model->nUserPaperLengthMax = 12000;
  // No keeps the dialog open; Yes widens the paper to the long paper's width.
  for (int answer : {IDNO, IDYES}) {
    bool closed = false;
    const INT32 r = Run(
        [&](HWND d) {
          // A length of 10000 tenths falls in the long paper range of 4580 to 12000, while the
          // width of 2000 is below the long paper's minimum of 2100. That combination raises the
          // question.
          Type(d, kWidth, "200");
          Type(d, kLength, "1000");
          closed = Ok(d);
          if (!closed) Press(d, IDCANCEL);
        },
        answer);
    ASSERT_EQ(boxes.size(), 1u) << answer;
    EXPECT_EQ(boxes[0].type & MB_YESNO, UINT(MB_YESNO));
    EXPECT_EQ(closed, answer == IDYES);
    EXPECT_EQ(r, answer == IDYES ? IDOK : IDCANCEL);
  }
  EXPECT_EQ(+s().sizInUserDefPaperMM.cx, 2100);
  EXPECT_EQ(+s().sizInUserDefPaperIN.cx, paper_units::MinimumToInch(2100, 1000));
  EXPECT_EQ(+s().sizInUserDefPaperMM.cy, 10000);
}

}  // namespace
