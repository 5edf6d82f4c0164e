// The custom paper dialog over a printer sheet: what it stores as the
// printer's custom papers and which forms the print server keeps for them.
#include "dialogs/custom_paper_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "dialogs/sample_printer.h"
#include "custom_paper.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "settings/paper_forms.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;
// Control ids of template 115 as the scripts use them. kList also serves Run, which takes a modal
// window for the custom paper dialog when it holds this control.
constexpr int kList = 1547, kFullStop = 1548, kAdd = 1549, kDelete = 1550, kName = 1553, kWidth = 1555,
              kLength = 1559, kMillimetres = 1240, kInches = 1241;

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// Gives each test a store and a sample printer of its own. The store is a member, so it outlives
// TearDown, and the printer handle is closed while the store still exists.
class CustomPaperDialogTest : public PageSheet {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  PROPSHEETPAGEW psp{};
  std::vector<plat::ui::MessageBoxRecord> boxes;

  // The page context handed to the dialog is psp, whose lParam points at the document block. The
  // printer handle goes into uips, so it has to be open before a dialog runs.
  void SetUp() override {
    PageSheet::SetUp();
    printer = dialog_test::AddSamplePrinter(u"Paper Desk");
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
  }
  void TearDown() override {
    PageSheet::TearDown();
    if (printer) ClosePrinter(printer);
  }

  // Runs the dialog to its end and returns its result. The script is called from inside
  // MyDialogBox through the modal hook, so it has to end the dialog itself, by OK or Cancel. A
  // message box raised meanwhile comes through the same hook and gets the given answer; the boxes
  // shown are copied to boxes afterwards.
  INT32 Run(std::function<void(HWND)> script, int answer = IDYES) {
    plat::ui::ClearMessageBoxes();
    plat::ui::OnModal([script, answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = answer;
        return;
      }
      // The list control tells this dialog from another one that might open on top of it.
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, kList)) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 115, CustomPaperDlgProc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    boxes = plat::ui::MessageBoxes();
    return r;
  }
  // The block starts zeroed, so a read that fills nothing shows as a count of 0.
  CustomPaperBlock Stored() {
    CustomPaperBlock b{};
    ReadCustomPaperData(printer, &b);
    return b;
  }
  // The names of the server's forms that carry the user flag; the built-in forms are filtered out.
  // The first EnumFormsW call has no buffer and just yields the size. A set makes the comparison
  // independent of the order of the forms.
  std::set<std::string> UserForms() {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    std::set<std::string> names;
    if (!needed || !EnumFormsW(printer, 1, buf.data(), needed, &needed, &count)) return names;
    const auto* f = reinterpret_cast<const FORM_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      if (f[i].Flags == FORM_USER && f[i].pName) names.insert(U8(f[i].pName));
    return names;
  }
  static void Press(HWND d, int id) {
    plat::ui::Click(GetDlgItem(d, id));
    plat::ui::Pump();
  }
  static void Type(HWND d, int id, const char* text) {
    plat::ui::Type(GetDlgItem(d, id), plat::Utf8ToUtf16(text));
    plat::ui::Pump();
  }
  static std::string Get(HWND d, int id) {
    WCHAR t[100] = {};
    GetDlgItemTextW(d, id, t, 100);
    return U8(t);
  }
  static bool On(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  // A new paper with that name and size in millimetres.
  static void AddPaper(HWND d, const char* name, const char* width, const char* length) {
    Press(d, kAdd);
    // The unit is chosen before the sizes are typed, so that the digits count as millimetres.
    Press(d, kMillimetres);
    Type(d, kName, name);
    Type(d, kWidth, width);
    Type(d, kLength, length);
  }
};

TEST_F(CustomPaperDialogTest, OkStoresThePapersAndRegistersThemAsForms) {
  const INT32 r = Run([&](HWND d) {
    AddPaper(d, "Cheque", "180.5", "250");
    AddPaper(d, "Card", "120", "160");
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  const CustomPaperBlock b = Stored();
  ASSERT_EQ(+b.nCount, 2);
  EXPECT_EQ(U8(std::u16string(b.Entries[0].szName)), "Cheque");
  // The first paper gets id 512 and the next 513.
  EXPECT_EQ(+b.Entries[0].nPaper, 512);
  // Sizes are stored in thousandths of a millimetre: 180.5 mm becomes 180500.
  EXPECT_EQ(+b.Entries[0].nWidth, 180500);
  EXPECT_EQ(+b.Entries[0].nLength, 250000);
  EXPECT_EQ(+b.Entries[1].nPaper, 513);
  EXPECT_EQ(UserForms(), (std::set<std::string>{"Cheque", "Card"}));
}

TEST_F(CustomPaperDialogTest, RenamingReplacesTheFormAndDeletingFreesTheId) {
  Run([&](HWND d) {
    AddPaper(d, "Cheque", "180", "250");
    AddPaper(d, "Card", "120", "160");
    Press(d, IDOK);
  });
  INT16 id = 0;
  Run([&](HWND d) {
    Type(d, kName, "Voucher");  // the first paper, selected at the start
    // Row 1 is Card, which holds id 513. Deleting it leaves a gap that the paper added next,
    // Ticket, has to fill.
    plat::ui::Pick(GetDlgItem(d, kList), 1);
    plat::ui::Pump();
    Press(d, kDelete);
    Press(d, kAdd);
    Type(d, kName, "Ticket");
    Press(d, IDOK);
  });
  const CustomPaperBlock b = Stored();
  ASSERT_EQ(+b.nCount, 2);
  id = b.Entries[1].nPaper;
  EXPECT_EQ(U8(std::u16string(b.Entries[0].szName)), "Voucher");
  EXPECT_EQ(U8(std::u16string(b.Entries[1].szName)), "Ticket");
  EXPECT_EQ(id, 513) << "the deleted paper's id is free again";
  EXPECT_EQ(UserForms(), (std::set<std::string>{"Voucher", "Ticket"}));
}

TEST_F(CustomPaperDialogTest, NamesThatAreTakenOrBlankAreRefused) {
  // The flags start at the value that would fail, so a script that does not run cannot pass the
  // test.
  bool okWithSpaces = true, closed = true;
  const INT32 r = Run([&](HWND d) {
    AddPaper(d, "   ", "180", "250");
    okWithSpaces = On(d, IDOK);
    Type(d, kName, "a4");  // a model paper's name in another case
    Press(d, IDOK);
    INT_PTR result = 0;
    closed = plat::ui::DialogEnded(d, &result);
    // Cancel is pressed just when OK left the dialog open; either way the modal loop ends.
    if (!closed) Press(d, IDCANCEL);
  });
  EXPECT_FALSE(okWithSpaces);
  EXPECT_FALSE(closed);
  EXPECT_EQ(r, IDCANCEL);
  // The single box belongs to the taken name. The blank name raises none, because it merely
  // disables OK.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(+Stored().nCount, 0) << "Cancel stores nothing";
}

TEST_F(CustomPaperDialogTest, NinePapersFillTheList) {
  bool addAtNine = true, stopAtNine = false, addAfterDelete = false;
  Run([&](HWND d) {
    // The ninth paper reaches the limit: Add goes grey and the stop mark appears. Deleting one
    // brings Add back, which leaves eight to store.
    for (int i = 1; i <= 9; ++i) AddPaper(d, ("Paper " + std::to_string(i)).c_str(), "200", "300");
    addAtNine = On(d, kAdd);
    stopAtNine = IsWindowVisible(GetDlgItem(d, kFullStop)) != FALSE;
    Press(d, kDelete);
    addAfterDelete = On(d, kAdd);
    Press(d, IDOK);
  });
  EXPECT_FALSE(addAtNine);
  EXPECT_TRUE(stopAtNine);
  EXPECT_TRUE(addAfterDelete);
  EXPECT_EQ(+Stored().nCount, 8);
}

TEST_F(CustomPaperDialogTest, SwitchingUnitsKeepsTheExactSize) {
  std::string inches;
  Run([&](HWND d) {
    AddPaper(d, "Odd", "180.7", "250.3");
    Press(d, kInches);
    inches = Get(d, kWidth);
    Press(d, kMillimetres);
    Press(d, IDOK);
  });
  // 180.7 / 25.4 is 7.11417, shown as 7.114. Converted back, that text would give 180.696 mm, so
  // the expected 180700 proves that the exact size is kept beside the shown one.
  EXPECT_EQ(inches, "7.114");
  const CustomPaperBlock b = Stored();
  ASSERT_EQ(+b.nCount, 1);
  EXPECT_EQ(+b.Entries[0].nWidth, 180700);
  EXPECT_EQ(+b.Entries[0].nLength, 250300);
  EXPECT_EQ(+b.Entries[0].nUnit, 0);
}

}  // namespace
