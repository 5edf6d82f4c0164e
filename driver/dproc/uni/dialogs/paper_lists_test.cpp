// The paper lists a document page builds when it starts: which of the print
// server's forms and the printer's custom papers join the model's papers,
// seen through the sheet's lists after the Basic page opened.
#include "dialogs/paper_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "dialogs/sample_printer.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;

struct Row {
  std::string key;
  INT32 width, length, usable;
};
using Rows = std::map<std::string, Row>;  // by display name

Rows RowsOf(const SheetPaperEntry* list, INT32 count) {
  Rows rows;
  for (INT32 i = 0; list && i < count; ++i)
    rows[plat::Utf16ToUtf8(list[i].szName)] = {list[i].szKey, list[i].nWidth, list[i].nLength, list[i].bUsableSize};
  return rows;
}

class PaperLists : public PageSheet {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  ModelTable savedModel{};

  void SetUp() override {
    PageSheet::SetUp();
    savedModel = *g_pModelTable;
    printer = dialog_test::AddSamplePrinter(u"Forms Desk");
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
  }
  void TearDown() override {
    PageSheet::TearDown();
    *g_pModelTable = savedModel;
    if (printer) ClosePrinter(printer);
  }
  // The Settings page's switch for the print server's forms.
  void UseServerForms() {
    const INT16 on = 1;
    std::memcpy(doc.data() + sheet::kDocDevOptions + offsetof(DevOptionArea, UseServerForm), &on, sizeof on);
  }
  void AddForm(const char* name, LONG widthUm, LONG lengthUm) {
    FORM_INFO_1W f{};
    std::u16string n = plat::Utf8ToUtf16(name);
    f.Flags = FORM_USER;
    f.pName = n.data();
    f.Size = {widthUm, lengthUm};
    f.ImageableArea = {0, 0, widthUm, lengthUm};
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
  }
  // Opens the sheet (the Basic page builds the lists) and reads both.
  void Lists(Rows* in, Rows* out) {
    Open();
    const BYTE* ui = doc.data() + sheet::kDocUiState;
    INT32 n = 0;
    const SheetPaperEntry* list = GetSheetPaperList(ui, FALSE, &n);
    *in = RowsOf(list, n);
    list = GetSheetPaperList(ui, TRUE, &n);
    *out = RowsOf(list, n);
  }
};

TEST_F(PaperLists, UserFormsJoinTheModelsPapers) {
  AddForm("Banner", 250000, 400000);
  AddForm("Custom Size", 100000, 200000);  // named like a model paper
  AddForm("Tiny", 50000, 60000);          // outside every range, no model size
  Rows in, out;
  Lists(&in, &out);
  ASSERT_TRUE(in.count("A4") && in.count("Custom Size")) << "the model's papers come first";
  EXPECT_EQ(in.at("A4").key, "A4");
  EXPECT_EQ(in.at("Custom Size").key, "UserPaper");
  ASSERT_TRUE(in.count("Banner"));
  EXPECT_EQ(in.at("Banner").key, "ServerPaper");
  EXPECT_EQ(in.at("Banner").width, 2500);
  EXPECT_EQ(in.at("Banner").usable, 1);
  ASSERT_TRUE(out.count("Banner"));
  EXPECT_EQ(out.at("Banner").key, "ServerPaper");
  EXPECT_FALSE(in.count("Tiny"));
  // Without the print server switch, built-in forms stay out.
  EXPECT_FALSE(in.count("Executive"));
  EXPECT_FALSE(in.count("A5"));
}

TEST_F(PaperLists, ThePrintServerSwitchAddsTheBuiltInForms) {
  UseServerForms();
  Rows in, out;
  Lists(&in, &out);
  ASSERT_TRUE(in.count("Executive"));
  EXPECT_EQ(in.at("Executive").width, 1842);  // 184.15 mm, rounded
  EXPECT_TRUE(in.count("A5"));
  EXPECT_TRUE(out.count("Executive"));
  // A built-in form named like a model paper is still left out.
  EXPECT_EQ(in.at("Letter").key, "Letter");
}

TEST_F(PaperLists, FormsOutsideTheUserRangeJoinOnlyAsModelSizesOrLargePapers) {
  // The user range no longer holds A3; a large-paper range is switched on.
  g_pModelTable->wUserPaperWidthMax = 2500;
  g_pModelTable->bUseLargeCustomPaper = 1;
  g_pModelTable->wLargePaperWidthMin = 3300, g_pModelTable->wLargePaperWidthMax = 5000;
  g_pModelTable->wLargePaperLengthMin = 4600, g_pModelTable->wLargePaperLengthMax = 12000;
  g_pModelTable->nUserPaperWidthMax = 5000, g_pModelTable->nUserPaperLengthMax = 12000;
  AddForm("Big Sheet", 297000, 420000);  // A3's size, outside the user range
  AddForm("Poster", 400000, 600000);     // the large range only
  AddForm("Odd", 260000, 420000);        // neither
  Rows in, out;
  Lists(&in, &out);
  ASSERT_TRUE(in.count("Big Sheet"));
  EXPECT_EQ(in.at("Big Sheet").usable, 0);
  ASSERT_TRUE(in.count("Poster"));
  EXPECT_EQ(in.at("Poster").usable, 0);
  EXPECT_FALSE(in.count("Odd"));
  EXPECT_FALSE(out.count("Poster"));
  EXPECT_FALSE(out.count("Big Sheet"));
}

TEST_F(PaperLists, LandscapeFormsOnModelsThatKeepWidthBelowLength) {
  g_pModelTable->bPaperLLargerThanW = 1;
  AddForm("Landscape", 300000, 200000);
  AddForm("Portrait", 200000, 300000);
  Rows in, out;
  Lists(&in, &out);
  EXPECT_FALSE(in.count("Landscape"));
  EXPECT_TRUE(in.count("Portrait"));
}

TEST_F(PaperLists, CustomPapersOfTheFaxSheetAndTheFormsNamedLikeThem) {
  CustomPaperBlock custom{};
  custom.nCount = 2;
  const std::u16string names[2] = {u"Cheque", u"Card"};
  const LONG sizes[2][2] = {{180500, 250000}, {120000, 160000}};
  for (int i = 0; i < 2; ++i) {
    CustomPaperEntry& e = custom.Entries[i];
    std::copy(names[i].begin(), names[i].end(), e.szName);
    e.nWidth = sizes[i][0], e.nLength = sizes[i][1];
    e.rcImage[0] = 4200, e.rcImage[1] = 4200, e.rcImage[2] = sizes[i][0] - 4200, e.rcImage[3] = sizes[i][1] - 4200;
    e.nPaper = INT16(512 + i);
    e.nUnit = INT16(i);
  }
  custom.Entries[1].nPaper = 700;  // damaged: no custom paper id
  AddForm("Cheque", 180500, 250000);  // the form the paper was registered as
  SheetPaperEntry* in = nullptr;
  SheetPaperEntry* out = nullptr;
  const INT32 n = BuildPaperSizeList(u"Forms Desk", &custom, {}, &in, nullptr);
  const INT32 m = BuildOutPaperSizeList(&custom, in, &out);
  const Rows rows = RowsOf(in, n), outRows = RowsOf(out, m);
  ASSERT_TRUE(rows.count("Cheque"));
  EXPECT_EQ(rows.at("Cheque").key, "CustomPaper");
  EXPECT_EQ(rows.at("Cheque").width, 1805);  // truncated tenths
  EXPECT_FALSE(rows.count("Card"));
  EXPECT_EQ(outRows.at("Cheque").key, "OutCustomPaper");
  for (INT32 i = 0; i < n; ++i)
    if (std::string(in[i].szKey) == "CustomPaper") {
      EXPECT_EQ(in[i].nValue, 512);
      EXPECT_EQ(in[i].nWidthUm, 180500);
      EXPECT_EQ(in[i].rcMargin[2], 42);
    }
  LocalFree(in);
  LocalFree(out);
}

}  // namespace
