// The per-page setting dialog over the Cover Page page's sheet, run modally
// as the page runs it and driven as a user would: the lists it hands back to
// the sheet are the ones the printing roads read.
#include "dialogs/per_page_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "core/text.h"
#include "dialogs/per_page_lists.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;
constexpr int kChooser = 1092, kRename = 1095, kRows = 1539, kUp = 1612, kDown = 1105, kAdd = 1102, kDelete = 1098,
              kPages = 1614, kSummary = 1609, kChange = 1610, kInsert = 2300, kName = 1626;

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }

std::string PagesOf(const BYTE* entry) {
  WCHAR t[kPerPageTextUnits] = {};
  std::memcpy(t, entry + kPerPageTextAt, sizeof t);
  return U8(t);
}

class PerPageDialogTest : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  std::vector<plat::ui::MessageBoxRecord> boxes;

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    s().CoverMFP.nPerPageList = 1;
  }
  void TearDown() override {
    for (int i = 0; i < kInterSheetLists; ++i) SetList(i, nullptr);
    PageSheet::TearDown();
  }
  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }
  InterSheetListBlock* List(int i) {
    return LoadField<InterSheetListBlock*>(Ui(), sheet::kUiInterSheetLists + sizeof(void*) * size_t(i));
  }
  void SetList(int i, InterSheetListBlock* l) {
    if (InterSheetListBlock* old = List(i)) ReleaseInterSheetList(old);
    StoreField(Ui(), sheet::kUiInterSheetLists + sizeof(void*) * size_t(i), l);
  }
  // A stored list with entries of those pages.
  void Plant(int i, const char* name, const std::vector<std::string>& pages) {
    auto* l = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    const std::u16string n = U16(name);
    std::memcpy(l->szName, n.data(), n.size() * 2);
    per_page::SetTabPaper(l, per_page::DefaultTabPaper());
    l->nRows = DWORD(pages.size());
    l->pRows = pages.empty() ? nullptr : static_cast<BYTE*>(GlobalAlloc(GPTR, pages.size() * kInterSheetRowBytes));
    for (size_t k = 0; k < pages.size(); ++k) {
      BYTE* e = l->pRows + k * kInterSheetRowBytes;
      per_page::TemplateEntry(e);
      const std::u16string p = U16(pages[k]);
      std::memcpy(e + kPerPageTextAt, p.data(), p.size() * 2);
    }
    SetList(i, l);
  }

  INT32 Run(std::function<void(HWND)> script, int answer = IDOK) {
    plat::ui::ClearMessageBoxes();
    plat::ui::OnModal([script, answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = answer;
        return;
      }
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, kRows)) script(m.hwnd);
    });
    g_CurrentPerPageRow = 0;
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 137, PerPageSettingDlgProc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    boxes = plat::ui::MessageBoxes();
    return r;
  }
  static int RowCount(HWND d) { return int(SendDlgItemMessageW(d, kRows, LVM_GETITEMCOUNT, 0, 0)); }
  static std::string Cell(HWND d, int row, int column) {
    WCHAR t[200] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = t;
    item.cchTextMax = 199;
    SendDlgItemMessageW(d, kRows, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return U8(t);
  }
  static bool On(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  static void Press(HWND d, int id) {
    plat::ui::Click(GetDlgItem(d, id));
    plat::ui::Pump();
  }
  static void Type(HWND d, int id, const std::string& text) {
    plat::ui::Type(GetDlgItem(d, id), U16(text));
    plat::ui::Pump();
  }
  static void PickRow(HWND d, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessageW(d, kRows, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    plat::ui::Pump();
  }
  static int SelectedRow(HWND d) {
    return int(SendDlgItemMessageW(d, kRows, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  }
  // Chooses a setting: its line in the summary, then the option by key.
  static bool Choose(HWND d, const char* kindName, const char* key) {
    HWND box = GetDlgItem(d, kSummary);
    for (LRESULT i = 0; i < SendMessageW(box, LB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[200] = {};
      SendMessageW(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      if (U8(t).rfind(kindName, 0) != 0) continue;
      plat::ui::Pick(box, int(i));
      plat::ui::Pump();
      HWND combo = GetDlgItem(d, kChange);
      for (LRESULT k = 0; k < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++k) {
        const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, k, 0));
        if (o && std::string(o->szKey) == key) {
          plat::ui::Pick(combo, int(k));
          plat::ui::Pump();
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(PerPageDialogTest, AnEmptyListShowsTheBodyRowsOnly) {
  int rows = 0;
  bool del = true, up = true, down = true, add = false;
  std::string start, end, chooser;
  const INT32 r = Run([&](HWND d) {
    rows = RowCount(d);
    start = Cell(d, 0, 0);
    end = Cell(d, 1, 0);
    del = On(d, kDelete), up = On(d, kUp), down = On(d, kDown), add = On(d, kAdd);
    WCHAR t[64] = {};
    GetDlgItemTextW(d, kChooser, t, 64);
    chooser = U8(t);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(start, "Start of Document");
  EXPECT_EQ(end, "End of Document");
  EXPECT_FALSE(del || up || down);
  EXPECT_TRUE(add);
  EXPECT_EQ(List(0), nullptr) << "Cancel hands nothing to the sheet";
}

// An entry made in the dialog reaches the sheet's list at OK with its pages
// in canonical form and the paper chosen for it.
TEST_F(PerPageDialogTest, AnEntryMadeInTheDialogReachesTheSheet) {
  std::string cell, source;
  const INT32 r = Run([&](HWND d) {
    Press(d, kAdd);
    Type(d, kPages, "5,3-4");
    EXPECT_TRUE(Choose(d, "Paper Source", "PPSTray2"));
    cell = Cell(d, 1, 0);
    source = Cell(d, 1, 3);  // pages, print type, tab paper, paper source
    Type(d, kInsert, "3");
    Press(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(cell, "5,3-4");
  EXPECT_EQ(source, "Tray 2");
  InterSheetListBlock* l = List(0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(U8(std::u16string(l->szName)), "List 1");
  ASSERT_EQ(+l->nRows, 1u);
  EXPECT_EQ(PagesOf(l->pRows), "3-5");
  EXPECT_EQ(LoadField<INT32>(l->pRows, kPerPagePaperSrcAt), 258);
  EXPECT_EQ(LoadField<INT16>(l->pRows, per_page::kInsertPagesAt), 3);
  EXPECT_EQ(LoadField<INT32>(l->pRows, per_page::kIndexAt), 1);
  EXPECT_EQ(per_page::TabPaperOf(l).nNumberOfTab, 5);
}

// The sheet reads a list that was never stored as one without a name and
// tab paper; the dialog hands it back named, with the default tab paper.
TEST_F(PerPageDialogTest, AListNeverStoredIsHandedBackNamed) {
  SetList(0, static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock))));
  std::string chooser;
  Run([&](HWND d) {
    WCHAR t[64] = {};
    GetDlgItemTextW(d, kChooser, t, 64);
    chooser = U8(t);
    Press(d, IDOK);
  });
  EXPECT_EQ(chooser, "List 1");
  EXPECT_EQ(U8(std::u16string(List(0)->szName)), "List 1");
  EXPECT_EQ(per_page::TabPaperOf(List(0)).nNumberOfTab, 5);
}

TEST_F(PerPageDialogTest, PagesTwoEntriesShareAreRefused) {
  Plant(0, "Chapters", {"1-5", "5-8"});
  bool closed = true;
  Run([&](HWND d) {
    Press(d, IDOK);
    INT_PTR result = 0;
    closed = plat::ui::DialogEnded(d, &result);
    if (!closed) Press(d, IDCANCEL);
  });
  EXPECT_FALSE(closed);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(U8(boxes[0].text).find("\"5\""), std::string::npos) << U8(boxes[0].text);
  EXPECT_EQ(PagesOf(List(0)->pRows + kInterSheetRowBytes), "5-8");
}

TEST_F(PerPageDialogTest, ARowWithBadPagesCannotBeLeft) {
  Plant(0, "Chapters", {"1-2", "7"});
  int selected = -1;
  std::string pages;
  Run([&](HWND d) {
    PickRow(d, 1);
    Type(d, kPages, "");
    PickRow(d, 2);
    selected = SelectedRow(d);
    Type(d, kPages, "2,1");
    PickRow(d, 2);
    pages = Cell(d, 1, 0);
    Press(d, IDOK);
  });
  EXPECT_EQ(selected, 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(U8(boxes[0].text).find("Enter the pages of the entry."), std::string::npos);
  // Leaving the row wrote its pages back in canonical form.
  EXPECT_EQ(pages, "1-2");
  EXPECT_EQ(PagesOf(List(0)->pRows), "1-2");
}

TEST_F(PerPageDialogTest, TabSheetsTakeOnePageAndTheTextIsTakenBackKeyByKey) {
  Plant(0, "Tabs", {"3"});
  std::string typed;
  Run([&](HWND d) {
    PickRow(d, 1);
    EXPECT_TRUE(Choose(d, "Tab Paper", "PPSTabUse"));
    Type(d, kPages, "3-");
    WCHAR t[40] = {};
    GetDlgItemTextW(d, kPages, t, 40);
    typed = U8(t);
    Type(d, kPages, "0");
    GetDlgItemTextW(d, kPages, t, 40);
    typed += "|" + U8(t);
    Press(d, IDOK);
  });
  EXPECT_EQ(typed, "3|3");
  EXPECT_EQ(LoadField<INT32>(List(0)->pRows, kPerPageTabPaperAt), 1);
}

TEST_F(PerPageDialogTest, EntriesAreAddedUpToTheModelsLimitMovedAndDeleted) {
  std::vector<std::string> pages;
  for (int i = 1; i <= 19; ++i) pages.push_back(std::to_string(i * 10));
  Plant(0, "Many", pages);
  bool addBefore = false, addAfter = true;
  std::string first, second;
  Run([&](HWND d) {
    addBefore = On(d, kAdd);
    Press(d, kAdd);
    Type(d, kPages, "500");
    addAfter = On(d, kAdd);
    PickRow(d, 2);
    Press(d, kUp);
    first = Cell(d, 1, 0);
    second = Cell(d, 2, 0);
    Press(d, kDelete);
    Press(d, IDOK);
  });
  EXPECT_TRUE(addBefore);
  EXPECT_FALSE(addAfter) << "20 entries on a model without its own limit";
  EXPECT_EQ(first, "20");
  EXPECT_EQ(second, "10");
  ASSERT_EQ(+List(0)->nRows, 19u);
  EXPECT_EQ(PagesOf(List(0)->pRows), "10");
  EXPECT_EQ(PagesOf(List(0)->pRows + 18 * kInterSheetRowBytes), "500");
}

TEST_F(PerPageDialogTest, CancelLeavesTheSheetsListsAndSettingsAlone) {
  Plant(0, "Kept", {"4"});
  Plant(1, "Other", {});
  const INT16 chosen = s().CoverMFP.nPerPageList;
  const INT32 r = Run([&](HWND d) {
    Press(d, kAdd);
    Type(d, kPages, "9");
    plat::ui::Pick(GetDlgItem(d, kChooser), 1);
    plat::ui::Pump();
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(+s().CoverMFP.nPerPageList, chosen);
  ASSERT_EQ(+List(0)->nRows, 1u);
  EXPECT_EQ(PagesOf(List(0)->pRows), "4");
  EXPECT_EQ(+List(1)->nRows, 0u);
}

TEST_F(PerPageDialogTest, TheListNameDialogRenamesTheListBeingEdited) {
  Plant(0, "Tabs", {});
  Plant(6, "Report", {});
  std::vector<std::string> names;
  Run([&](HWND d) {
    plat::ui::OnModal([&names](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        names.push_back("message: " + U8(m.text));
        m.result = IDOK;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kName)) return;
      plat::ui::Type(GetDlgItem(m.hwnd, kName), u"Report");  // list 7's name
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
      plat::ui::Pump();
      plat::ui::Type(GetDlgItem(m.hwnd, kName), u"REPORT");  // another name
      plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
      plat::ui::Pump();
    });
    Press(d, kRename);
    WCHAR t[64] = {};
    GetDlgItemTextW(d, kChooser, t, 64);
    names.push_back(U8(t));
    Press(d, IDOK);
  });
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0].find("Another list is named \"Report\"."), std::string::npos) << names[0];
  EXPECT_EQ(names[1], "REPORT");
  EXPECT_EQ(U8(std::u16string(List(0)->szName)), "REPORT");
}

// The tab each tab sheet lands on.
TEST_F(PerPageDialogTest, TabsFollowTheFirstPagesAndTheirOwnPositions) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, INT32>> entries;  // pages, own tab (0: next)
    INT32 tabs;
    std::vector<INT32> expected;
  } const cases[] = {
      {"next tabs", {{"2", 0}, {"7", 0}, {"12", 0}}, 5, {1, 2, 3}},
      {"an own tab in between", {{"2", 0}, {"7", 5}, {"12", 0}}, 5, {1, 5, 1}},
      {"round the tabs", {{"9", 0}, {"1", 0}, {"5", 0}}, 2, {1, 1, 2}},
      {"three on one page", {{"3", 0}, {"3", 0}, {"3", 0}}, 5, {1, 2, 3}},
      {"no tabs", {{"3", 0}}, 0, {0}},
  };
  for (const Case& c : cases) {
    InterSheetListBlock l{};
    per_page::TabPaper t = per_page::DefaultTabPaper();
    t.nNumberOfTab = c.tabs;
    per_page::SetTabPaper(&l, t);
    std::vector<BYTE> rows(c.entries.size() * kInterSheetRowBytes, 0);
    for (size_t k = 0; k < c.entries.size(); ++k) {
      BYTE* e = rows.data() + k * kInterSheetRowBytes;
      const std::u16string p = U16(c.entries[k].first);
      std::memcpy(e + kPerPageTextAt, p.data(), p.size() * 2);
      StoreField<INT32>(e, kPerPageTabPaperAt, 1);
      StoreField<INT32>(e, per_page::kTabPosAt, c.entries[k].second);
    }
    l.pRows = rows.data();
    l.nRows = DWORD(c.entries.size());
    EXPECT_EQ(per_page::NumberTabs(&l), c.expected) << c.name;
  }
}

TEST_F(PerPageDialogTest, AListNeverStoredTakesItsNameAndTheDefaultTabPaper) {
  InterSheetListBlock fresh{};
  EXPECT_EQ(InitPerPageListRecord(&fresh, 3), 1);
  EXPECT_EQ(U8(std::u16string(fresh.szName)), "List 3");
  EXPECT_EQ(per_page::TabPaperOf(&fresh).nNumberOfTab, 5);
  InterSheetListBlock named{};
  named.szName[0] = u'X';
  EXPECT_EQ(InitPerPageListRecord(&named, 3), 0);
  EXPECT_EQ(per_page::TabPaperOf(&named).nNumberOfTab, 0) << "a stored list keeps its tab paper";
}

}  // namespace
