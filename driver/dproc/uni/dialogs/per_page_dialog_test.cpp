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
#include "dialogs/tab_dialogs.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;
// Control ids of the dialog resources, passed to GetDlgItem. kRows has a second use: Run tells the
// per-page dialog from other modal windows by whether it holds that control. kChange is refilled
// for the summary line picked in kSummary, so the two are used in that order.
constexpr int kChooser = 1092, kRename = 1095, kRows = 1539, kUp = 1612, kDown = 1105, kAdd = 1102, kDelete = 1098,
              kPages = 1614, kSummary = 1609, kChange = 1610, kInsert = 2300, kName = 1626, kTabPaper = 1109,
              kCaption = 1146, kTabText = 1620, kPicture = 1235, kCapPos = 1676;
// The tab paper dialog's size and count lists and its four lengths, the tab
// text dialog's direction list, face list and size.
constexpr int kTabSize = 1000, kTabCount = 1002, kTopSpace = 1645, kBottomSpace = 1650, kGap = 1654, kGapRange = 1655,
              kTextPos = 1656, kDirection = 1664, kFace = 1669, kFontSize = 1672, kTabTextPicture = 1661;

// Also called with WCHAR buffers, which convert to a string up to their first zero unit, so a
// buffer handed in must be terminated.
std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }

// An entry is a plain run of bytes with its fields at offsets, so the text is copied into an
// aligned local before it is read. The pointer must lead to a whole record whose page text ends in
// a zero within its field.
std::string PagesOf(const BYTE* entry) {
  WCHAR t[kPerPageTextUnits] = {};
  std::memcpy(t, entry + kPerPageTextAt, sizeof t);
  return U8(t);
}

// Tests plant lists in the sheet's UI state, call Run with a script that drives the open dialog,
// and read the sheet's lists again with List once Run has returned. Checks on control texts or
// enabled states have to be taken inside the script, while the dialog still exists.
class PerPageDialogTest : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  // The message boxes of the last Run, copied when it returns. Those answered while Sub's hook is
  // installed are also added to notes as text.
  std::vector<plat::ui::MessageBoxRecord> boxes;

  // The property page points at the document's data, which is how the dialog procedure reaches the
  // sheet. nPerPageList counts from 1, so the value 1 makes List(0) the list the document uses.
  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    s().CoverMFP.nPerPageList = 1;
  }
  // The list pointers live inside the document's data, so the lists are released while the base
  // fixture still holds it.
  void TearDown() override {
    for (int i = 0; i < kInterSheetLists; ++i) SetList(i, nullptr);
    PageSheet::TearDown();
  }
  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }
  // The slots are consecutive pointers in the UI state and i counts from 0, so the list shown to
  // the user as "List 1" is slot 0. A slot that holds no list gives null.
  InterSheetListBlock* List(int i) {
    return LoadField<InterSheetListBlock*>(Ui(), sheet::kUiInterSheetLists + sizeof(void*) * size_t(i));
  }
  // The slot takes ownership of l and the list it held before is released first. Passing the
  // pointer the slot already holds would therefore store a released block.
  void SetList(int i, InterSheetListBlock* l) {
    if (InterSheetListBlock* old = List(i)) ReleaseInterSheetList(old);
    StoreField(Ui(), sheet::kUiInterSheetLists + sizeof(void*) * size_t(i), l);
  }
  // A stored list with entries of those pages.
  void Plant(int i, const char* name, const std::vector<std::string>& pages) {
    // GPTR zeroes the block. The name is copied without its terminator and relies on that zero, so
    // it must be shorter than szName.
    auto* l = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    const std::u16string n = U16(name);
    std::memcpy(l->szName, n.data(), n.size() * 2);
    per_page::SetTabPaper(l, per_page::DefaultTabPaper());
    l->nRows = DWORD(pages.size());
    // A list without entries has a null row pointer and a count of 0, so readers have to look at
    // nRows before they touch pRows.
    l->pRows = pages.empty() ? nullptr : static_cast<BYTE*>(GlobalAlloc(GPTR, pages.size() * kInterSheetRowBytes));
    for (size_t k = 0; k < pages.size(); ++k) {
      BYTE* e = l->pRows + k * kInterSheetRowBytes;
      // The template comes first because the pages are written over it. Only the units of the page
      // text itself are copied, and its end comes from what the template leaves in the rest of the
      // field.
      per_page::TemplateEntry(e);
      const std::u16string p = U16(pages[k]);
      std::memcpy(e + kPerPageTextAt, p.data(), p.size() * 2);
    }
    SetList(i, l);
  }

  // MyDialogBox blocks until the dialog ends, so the script runs from the modal hook, inside this
  // call. A script has to end the dialog itself with OK or Cancel. The return value is the
  // dialog's result, and answer is what message boxes get as long as this hook is installed.
  INT32 Run(std::function<void(HWND)> script, int answer = IDOK) {
    // Clears the record so that boxes holds only what this run brings up; several tests call Run
    // in a loop.
    plat::ui::ClearMessageBoxes();
    plat::ui::OnModal([script, answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = answer;
        return;
      }
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, kRows)) script(m.hwnd);
    });
    // The current row is a global that outlives a dialog. Without the reset a run could begin on
    // the row an earlier one left behind.
    g_CurrentPerPageRow = 0;
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, 137, PerPageSettingDlgProc, reinterpret_cast<LPARAM>(&psp));
    // Scripts capture locals of the test by reference, so the hook must not stay installed after
    // the run.
    plat::ui::OnModal({});
    boxes = plat::ui::MessageBoxes();
    return r;
  }
  // Counts the body's two rows as well, "Start of Document" and "End of Document". Entry k of a
  // list, counted from 0, is on row k + 1.
  static int RowCount(HWND d) { return int(SendDlgItemMessageW(d, kRows, LVM_GETITEMCOUNT, 0, 0)); }
  static std::string Cell(HWND d, int row, int column) {
    WCHAR t[200] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = t;
    // One unit less than the buffer holds, so the zero at its end stays and the text is terminated
    // even when the cell is cut off.
    item.cchTextMax = 199;
    SendDlgItemMessageW(d, kRows, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return U8(t);
  }
  static bool On(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  // Pumping lets the dialog handle what the click posted before the script reads anything back.
  // When the button opens another dialog, that dialog runs within this call, which is what Sub
  // relies on.
  static void Press(HWND d, int id) {
    plat::ui::Click(GetDlgItem(d, id));
    plat::ui::Pump();
  }
  // The text replaces what the control held, so an empty string clears it. The dialog may take
  // back what it does not accept, so the control can afterwards show something other than the text
  // typed.
  static void Type(HWND d, int id, const std::string& text) {
    plat::ui::Type(GetDlgItem(d, id), U16(text));
    plat::ui::Pump();
  }
  // Selects and focuses the row as a click would. The dialog can refuse to leave the old row and
  // select it again, so a test that cares reads SelectedRow afterwards.
  static void PickRow(HWND d, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessageW(d, kRows, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    plat::ui::Pump();
  }
  // Presses BUTTON of the per-page dialog and runs SCRIPT in the dialog it
  // opens (the script ends it); message boxes are answered OK and noted.
  std::vector<std::string> notes;
  // This hook replaces the one Run installed and stays in place after Sub returns, so later
  // message boxes of the same run are answered here too. The result is false when the button
  // opened no dialog. Notes pile up over several calls, so tests that count them clear them first.
  bool Sub(HWND d, int button, std::function<void(HWND)> script) {
    bool opened = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        notes.push_back(U8(m.text));
        m.result = IDOK;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || opened) return;
      // Set before the script runs, so a further dialog opened from within the script is not
      // handed the same script again.
      opened = true;
      script(m.hwnd);
    });
    Press(d, button);
    return opened;
  }
  static std::string Text(HWND d, int id) {
    WCHAR t[200] = {};
    GetDlgItemTextW(d, id, t, 200);
    return U8(t);
  }
  // A script runs inside the dialog's modal loop, so the window can still be there after OK was
  // accepted. This asks whether the end has been requested, which tells an accepted OK from a
  // refused one.
  static bool Ended(HWND d) { return plat::ui::DialogEnded(d, nullptr); }
  // Picks the entry of a combo whose text is TEXT.
  static bool PickText(HWND d, int id, const std::string& text) {
    HWND combo = GetDlgItem(d, id);
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[100] = {};
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      if (U8(t) != text) continue;
      plat::ui::Pick(combo, int(i));
      plat::ui::Pump();
      return true;
    }
    // Without an exact match nothing is picked and the selection stays as it was. Tests that
    // depend on the choice therefore check the result.
    return false;
  }
  // Pixels of an owner-drawn control of that colour.
  static int Inked(HWND control, COLORREF colour) {
    // Forces the pending repaint, so that an edit made just before is already in the pixels read
    // below.
    UpdateWindow(control);
    HDC dc = GetDC(control);
    RECT r{};
    GetClientRect(control, &r);
    // Counts exact colour matches only; pixels blended at the edge of a glyph or shape are left
    // out.
    int n = 0;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) n += GetPixel(dc, x, y) == colour;
    ReleaseDC(control, dc);
    return n;
  }
  // A stored list of tab entries on those pages, each on its own tab.
  void PlantTabs(const std::vector<std::string>& pages, INT32 tabs, INT32 ownTab) {
    // The list always goes to slot 0. An ownTab of 0 means the next tab, and any other value is
    // stored as it is, even beyond the number of tabs, which one test uses on purpose.
    Plant(0, "Tabs", pages);
    InterSheetListBlock* l = List(0);
    per_page::TabPaper t = per_page::DefaultTabPaper();
    t.nNumberOfTab = tabs;
    // Has to follow Plant, which gives the list the default tab paper.
    per_page::SetTabPaper(l, t);
    for (DWORD i = 0; i < l->nRows; ++i) {
      BYTE* e = l->pRows + size_t(i) * kInterSheetRowBytes;
      // The value 1 makes the entry a tab sheet. It is also what choosing "PPSTabUse" in the
      // dialog stores.
      StoreField<INT32>(e, kPerPageTabPaperAt, 1);
      StoreField<INT32>(e, per_page::kTabPosAt, ownTab);
      // Entries are numbered from 1 in list order, as the dialog numbers them at OK.
      StoreField<INT32>(e, per_page::kIndexAt, INT32(i + 1));
      const std::u16string caption = u"Part " + U16(std::to_string(i + 1));
      std::memcpy(e + per_page::kCaptionAt, caption.data(), caption.size() * 2);
    }
  }

  // Starting from -1 includes row 0 in the search. The result is -1 when no row is selected.
  static int SelectedRow(HWND d) {
    return int(SendDlgItemMessageW(d, kRows, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  }
  // Chooses a setting: its line in the summary, then the option by key.
  static bool Choose(HWND d, const char* kindName, const char* key) {
    HWND box = GetDlgItem(d, kSummary);
    for (LRESULT i = 0; i < SendMessageW(box, LB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[200] = {};
      SendMessageW(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      // A prefix match, because a summary line begins with the setting's name and continues with
      // its present value.
      if (U8(t).rfind(kindName, 0) != 0) continue;
      plat::ui::Pick(box, int(i));
      // Picking the line refills the kChange list with that setting's options, so the list is read
      // only after the messages have been handled.
      plat::ui::Pump();
      HWND combo = GetDlgItem(d, kChange);
      for (LRESULT k = 0; k < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++k) {
        const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, k, 0));
        // Options are compared by their key rather than by the text shown. Items without option
        // data are skipped.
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
  // Each flag starts at the opposite of the value expected, so the test also fails when the script
  // never ran.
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
    // Read while the row is still being edited, so the cell shows the pages as typed. The
    // canonical form is written when the row is left or at OK.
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
  // "5,3-4" sorted and joined: 3-4 and 5 touch, so they become the single range 3-5.
  EXPECT_EQ(PagesOf(l->pRows), "3-5");
  EXPECT_EQ(LoadField<INT32>(l->pRows, kPerPagePaperSrcAt), 258);
  EXPECT_EQ(LoadField<INT16>(l->pRows, per_page::kInsertPagesAt), 3);
  EXPECT_EQ(LoadField<INT32>(l->pRows, per_page::kIndexAt), 1);
  EXPECT_EQ(per_page::TabPaperOf(l).nNumberOfTab, 5);
}

// The sheet reads a list that was never stored as one without a name and
// tab paper; the dialog hands it back named, with the default tab paper.
TEST_F(PerPageDialogTest, AListNeverStoredIsHandedBackNamed) {
  // A zeroed block is not the same as an empty slot: the list exists, but its name is empty, which
  // marks it as never stored.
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
  // Page 5 ends the first range and starts the second, and the message has to name that page.
  Plant(0, "Chapters", {"1-5", "5-8"});
  bool closed = true;
  Run([&](HWND d) {
    Press(d, IDOK);
    INT_PTR result = 0;
    closed = plat::ui::DialogEnded(d, &result);
    // OK was refused, so the dialog is still open. Run would not return if the script left it that
    // way.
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
    // Row 1 has no pages, so the move to row 2 is undone and row 1 is selected again after the
    // message.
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
  // "2,1" covers two neighbouring pages, which in canonical form is 1-2, and OK hands that form to
  // the sheet.
  EXPECT_EQ(PagesOf(List(0)->pRows), "1-2");
}

TEST_F(PerPageDialogTest, TabSheetsTakeOnePageAndTheTextIsTakenBackKeyByKey) {
  Plant(0, "Tabs", {"3"});
  std::string typed;
  Run([&](HWND d) {
    PickRow(d, 1);
    // Comes before the typing, because the limit to one page is that of an entry on tab paper.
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
  // In "3-" the 3 is kept and the hyphen is taken back. Page 0 does not exist, so typing "0"
  // leaves the 3 standing.
  EXPECT_EQ(typed, "3|3");
  EXPECT_EQ(LoadField<INT32>(List(0)->pRows, kPerPageTabPaperAt), 1);
}

TEST_F(PerPageDialogTest, EntriesAreAddedUpToTheModelsLimitMovedAndDeleted) {
  std::vector<std::string> pages;
  // Nineteen entries with pages 10 to 190, one short of the limit of 20, so a single Add has to
  // turn the button off.
  for (int i = 1; i <= 19; ++i) pages.push_back(std::to_string(i * 10));
  Plant(0, "Many", pages);
  bool addBefore = false, addAfter = true;
  std::string first, second;
  Run([&](HWND d) {
    addBefore = On(d, kAdd);
    Press(d, kAdd);
    Type(d, kPages, "500");
    addAfter = On(d, kAdd);
    // Row 2 holds the entry "20". Up swaps it with "10" and the selection moves along, so Delete
    // removes "20". That leaves 19 entries, with "10" first and the added "500" last at index 18.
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
    // Item 1 of the chooser is the second list. Both the switch of lists and the added entry have
    // to be gone after Cancel.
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
    // Takes the place of Run's hook for the rest of the run. It recognises the name dialog by its
    // edit control and notes messages in names, ahead of the chooser text added later.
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
  // "REPORT" is accepted although list 7 is called "Report", so names that differ only in case
  // count as different.
  EXPECT_EQ(names[1], "REPORT");
  EXPECT_EQ(U8(std::u16string(List(0)->szName)), "REPORT");
}

// The tab each tab sheet lands on.
TEST_F(PerPageDialogTest, TabsFollowTheFirstPagesAndTheirOwnPositions) {
  // Two cases traced. With 5 tabs, page 2 takes tab 1, page 7 its own tab 5, and page 12 the tab
  // after 5, which wraps round to 1. With 2 tabs and pages 9, 1 and 5 the order is by page: 1
  // takes tab 1, 5 takes tab 2 and 9 takes tab 1 again. The result is given in list order, hence
  // 1, 1, 2.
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
    // The rows belong to this vector and the block is a local, so neither may be passed to the
    // function that releases the sheet's lists.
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

// Size 9 is A4 and 1 is Letter. The cases fit a limit of 30 less the number of tabs on A4 (11
// tabs: 19, 15 tabs: 15) and 29 less that number on Letter (10 tabs: 19, 15 tabs: 14), never above
// 20. No dialog is involved, so the fixture is not used.
TEST(TabGapLimit, NarrowsFromTenTabsOnAndAMillimetreMoreOnLetter) {
  struct Case {
    INT32 size, tabs;
    int limit;
  } const cases[] = {{9, 11, 19}, {1, 10, 19}, {9, 10, 20}, {9, 9, 20}, {1, 9, 20},
                     {1, 2, 20},  {9, 15, 15}, {1, 15, 14}, {1, 11, 18}};
  for (const Case& c : cases)
    EXPECT_EQ(per_page::GetTabGapLimit(c.size, c.tabs), c.limit) << c.size << " with " << c.tabs << " tabs";
}

// The tab paper dialog edits the list's tab paper as the user types: the
// gap's range follows the size and number of tabs, and a gap beyond the new
// limit is brought down to it.
TEST_F(PerPageDialogTest, TheTabPaperDialogKeepsTheGapWithinItsLimit) {
  Plant(0, "Tabs", {});
  std::vector<std::string> seen;
  Run([&](HWND d) {
    EXPECT_TRUE(Sub(d, kTabPaper, [&](HWND t) {
      EXPECT_TRUE(PickText(t, kTabSize, "A4 Tab"));
      EXPECT_TRUE(PickText(t, kTabCount, "11"));
      seen.push_back(Text(t, kGapRange));
      EXPECT_TRUE(PickText(t, kTabCount, "9"));
      // 20 is allowed with 9 tabs. Going to 15 tabs lowers the limit to 15, and the gap shown has
      // to drop to 15 without being typed again.
      Type(t, kGap, "20");
      seen.push_back(Text(t, kGapRange));
      EXPECT_TRUE(PickText(t, kTabCount, "15"));
      seen.push_back(Text(t, kGap));
      Type(t, kTopSpace, "12");
      Type(t, kBottomSpace, "8");
      Type(t, kTextPos, "-10");
      Press(t, IDOK);
      EXPECT_TRUE(Ended(t));
    }));
    Press(d, IDOK);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"mm [0...19]", "mm [0...20]", "15"}));
  const per_page::TabPaper t = per_page::TabPaperOf(List(0));
  EXPECT_EQ(t.nPaperSize, 9);
  EXPECT_EQ(t.cx, 2230);  // the sample model's A4 tab paper
  // The paper's measurements are in tenths of a millimetre, 2970 being A4's 297 mm, while the gap,
  // the spaces and the text position are stored in whole millimetres as typed.
  EXPECT_EQ(t.cy, 2970);
  EXPECT_EQ(t.ofsHorzTab, 1860);
  EXPECT_EQ(t.nNumberOfTab, 15);
  EXPECT_EQ(t.nGap, 15);
  EXPECT_EQ(t.nSpaceAbove, 12);
  EXPECT_EQ(t.nSpaceBelow, 8);
  EXPECT_EQ(t.nTextPosition, -10);
}

// Values outside their ranges are not stored and OK refuses them with the
// range named; Cancel puts the whole tab paper back.
TEST_F(PerPageDialogTest, TheTabPaperDialogRefusesValuesOutOfRangeAndCancelRestores) {
  Plant(0, "Tabs", {});
  // A copy taken before the run, since OK in the per-page dialog replaces the sheet's list.
  const per_page::TabPaper before = per_page::TabPaperOf(List(0));
  struct Case {
    int edit;
    const char* value;
    const char* message;
  } const cases[] = {{kTextPos, "-11", "Enter a text position from -10 to 10 mm."},
                     {kTopSpace, "51", "Enter a top space from 0 to 50 mm."},
                     {kBottomSpace, "", "Enter a bottom space from 0 to 50 mm."}};
  for (const Case& c : cases) {
    notes.clear();
    bool open = false;
    per_page::TabPaper during{};
    Run([&](HWND d) {
      Sub(d, kTabPaper, [&](HWND t) {
        // Valid changes made ahead of the bad value, so that Cancel has something to put back.
        PickText(t, kTabSize, "Letter Tab");
        PickText(t, kTabCount, "7");
        Type(t, c.edit, c.value);
        // Reads the dialog's working copy, which the tab paper dialog writes to while it is open;
        // the sheet's own list is still unchanged at this point.
        during = per_page::TabPaperOf(g_PerPageDialogLists[0]);
        Press(t, IDOK);
        open = !Ended(t);
        Press(t, IDCANCEL);
      });
      // OK, not Cancel: the working copy has to reach the sheet for the comparison below to show
      // that the inner Cancel restored it.
      Press(d, IDOK);
    });
    EXPECT_TRUE(open) << c.value;
    ASSERT_EQ(notes.size(), 1u) << c.value;
    EXPECT_NE(notes[0].find(c.message), std::string::npos) << notes[0];
    EXPECT_EQ(during.nPaperSize, 1) << "the size is stored as it is chosen";
    EXPECT_EQ(std::memcmp(List(0)->TabSetting, &before, kTabSettingBytes), 0) << c.value;
  }
}

// Another number of tabs sends every tab sheet of the list to the next tab;
// the caption positions offered follow the new number.
TEST_F(PerPageDialogTest, OtherTabsResetTheTabEntriesToTheNextTab) {
  PlantTabs({"2", "7"}, 5, 4);
  std::string cell;
  std::vector<std::string> positions;
  int chosen = -1;
  Run([&](HWND d) {
    Sub(d, kTabPaper, [&](HWND t) {
      PickText(t, kTabCount, "3");
      Press(t, IDOK);
    });
    cell = Cell(d, 2, 5);  // pages, print type, tab paper, source, caption, position
    PickRow(d, 2);
    HWND combo = GetDlgItem(d, kCapPos);
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
      WCHAR t[40] = {};
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
      positions.push_back(U8(t));
    }
    chosen = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    Press(d, IDOK);
  });
  // Both entries lost their own tab 4. Page 2 now takes tab 1 and page 7 tab 2 of 3. The star goes
  // with a position that is worked out, not chosen, and the position list accordingly stands on
  // its item 0, "Next Tab".
  EXPECT_EQ(cell, "*2/3");
  EXPECT_EQ(positions, (std::vector<std::string>{"Next Tab", "1/3", "2/3", "3/3"}));
  EXPECT_EQ(chosen, 0);
  for (DWORD i = 0; i < 2; ++i)
    EXPECT_EQ(LoadField<INT32>(List(0)->pRows + i * kInterSheetRowBytes, per_page::kTabPosAt), 0) << i;
}

// The tab text dialog writes how the caption is set into the entry; the
// per-page dialog hands it to the sheet at OK.
TEST_F(PerPageDialogTest, TheTabTextDialogSetsHowTheCaptionIsWritten) {
  PlantTabs({"3"}, 5, 7);  // a tab beyond the list's five
  const std::u16string unknown = u"No Such Face";
  std::memcpy(List(0)->pRows + per_page::kFontNameAt, unknown.data(), unknown.size() * 2);
  int directions = 0;
  std::string face;
  bool offered = false;
  INT32 tabOnOpening = -1;
  Run([&](HWND d) {
    PickRow(d, 1);
    offered = On(d, kTabText);
    Sub(d, kTabText, [&](HWND t) {
      directions = int(SendDlgItemMessageW(t, kDirection, CB_GETCOUNT, 0, 0));
      // The stored tab 7 does not exist among five tabs, so by the time this dialog is open the
      // working copy has fallen back to 0, the next tab.
      tabOnOpening = LoadField<INT32>(g_PerPageDialogLists[0]->pRows, per_page::kTabPosAt);
      face = Text(t, kFace);
      EXPECT_TRUE(PickText(t, kDirection, "Flipped"));
      EXPECT_TRUE(PickText(t, 1671, "Bold Italic"));
      EXPECT_TRUE(PickText(t, 1004, "Left"));
      Type(t, kFontSize, "32");
      Press(t, IDOK);
      EXPECT_TRUE(Ended(t));
    });
    Press(d, IDOK);
  });
  EXPECT_TRUE(offered);
  EXPECT_EQ(directions, 2) << "no vertical writing for a model in English";
  EXPECT_EQ(tabOnOpening, 0);
  // The two checks on the face belong together: the list shows no choice, yet OK must not
  // overwrite the stored name with that empty choice.
  EXPECT_EQ(face, "") << "a face the computer lacks is not chosen";
  const BYTE* e = List(0)->pRows;
  EXPECT_EQ(LoadField<INT32>(e, per_page::kOrientAt), 1);
  EXPECT_EQ(LoadField<INT32>(e, per_page::kStyleAt), 3);
  EXPECT_EQ(LoadField<INT32>(e, per_page::kPositionHAt), 0);
  EXPECT_EQ(LoadField<INT32>(e, per_page::kFontSizeAt), 32);
  WCHAR stored[per_page::kFontNameUnits] = {};
  std::memcpy(stored, e + per_page::kFontNameAt, sizeof stored);
  EXPECT_EQ(U8(stored), "No Such Face") << "and is kept";
}

TEST_F(PerPageDialogTest, TheTabTextDialogTakesSizesFrom8To32AndCancelRestores) {
  struct Case {
    const char* size;
    bool accepted;
  } const cases[] = {{"7", false}, {"33", false}, {"8", true}, {"32", true}};
  for (const Case& c : cases) {
    // Planting again in each round releases the list the previous round stored, so each case
    // starts from the template's size of 12 and direction 0.
    PlantTabs({"3"}, 5, 0);
    notes.clear();
    bool ended = false;
    Run([&](HWND d) {
      PickRow(d, 1);
      Sub(d, kTabText, [&](HWND t) {
        PickText(t, kDirection, "Flipped");
        Type(t, kFontSize, c.size);
        Press(t, IDOK);
        ended = Ended(t);
        if (!ended) Press(t, IDCANCEL);
      });
      Press(d, IDOK);
    });
    EXPECT_EQ(ended, c.accepted) << c.size;
    EXPECT_EQ(notes.size(), c.accepted ? 0u : 1u) << c.size;
    if (!notes.empty()) {
      EXPECT_NE(notes[0].find("Enter a font size from 8 to 32 points."), std::string::npos);
    }
    const BYTE* e = List(0)->pRows;
    // A refused size ends in Cancel, which brings back the 12 and also the direction, although
    // "Flipped" was a valid choice.
    EXPECT_EQ(LoadField<INT32>(e, per_page::kFontSizeAt), c.accepted ? std::stoi(c.size) : 12) << c.size;
    EXPECT_EQ(LoadField<INT32>(e, per_page::kOrientAt), c.accepted ? 1 : 0) << c.size;
  }
}

// The pictures follow the edits: the row picture shows the tab of a tab
// entry, and the tab text dialog's caption grows with its size.
TEST_F(PerPageDialogTest, ThePicturesFollowTheEdits) {
  PlantTabs({"3"}, 5, 0);
  const COLORREF tab = RGB(255, 255, 128), black = RGB(0, 0, 0);
  int body = -1, entry = -1, small = 0, large = 0;
  Run([&](HWND d) {
    // The dialog opens on the start row, which belongs to the body and has no tab, so the tab
    // colour must not appear at all.
    body = Inked(GetDlgItem(d, kPicture), tab);
    PickRow(d, 1);
    entry = Inked(GetDlgItem(d, kPicture), tab);
    // Wide letters give the caption enough black pixels for the sizes 8 and 32 to differ clearly.
    Type(d, kCaption, "WWW");
    Sub(d, kTabText, [&](HWND t) {
      Type(t, kFontSize, "8");
      small = Inked(GetDlgItem(t, kTabTextPicture), black);
      Type(t, kFontSize, "32");
      large = Inked(GetDlgItem(t, kTabTextPicture), black);
      Press(t, IDCANCEL);
    });
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(body, 0);
  EXPECT_GT(entry, 200);
  EXPECT_GT(large, small + 50);
}

TEST_F(PerPageDialogTest, AListNeverStoredTakesItsNameAndTheDefaultTabPaper) {
  InterSheetListBlock fresh{};
  // The empty name is what marks a list as never stored. The result is 1 when the record was
  // filled in and 0 when it was left alone, and the number passed counts from 1.
  EXPECT_EQ(InitPerPageListRecord(&fresh, 3), 1);
  EXPECT_EQ(U8(std::u16string(fresh.szName)), "List 3");
  EXPECT_EQ(per_page::TabPaperOf(&fresh).nNumberOfTab, 5);
  InterSheetListBlock named{};
  // One letter is enough to count as stored; the rest of the zeroed array terminates the name.
  named.szName[0] = u'X';
  EXPECT_EQ(InitPerPageListRecord(&named, 3), 0);
  EXPECT_EQ(per_page::TabPaperOf(&named).nNumberOfTab, 0) << "a stored list keeps its tab paper";
}

}  // namespace
