/*
 * Drives the tree view control through window messages and checks its answers together with the
 * notifications it sends to its parent. The fixture builds a popup parent and a child tree for a
 * test, and the parent's window procedure writes selection, expansion, deletion and click
 * notifications as text into the fixture's log, which it reaches through a global pointer. Two
 * global flags let a test refuse a selection or expansion change. Items are recognised by their
 * lParam numbers, so log lines do not depend on handle values. Tests clear the log before a step
 * and compare the whole sequence after it, so a missing, extra or reordered notification fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/commctrl.h"

namespace {

// Points at the running fixture's log_ from SetUp to TearDown. While it is null, TreeParent passes
// notifications on to DefWindowProcW.
std::vector<std::string>* g_log = nullptr;
bool g_refuseSelect = false;
bool g_refuseExpand = false;

// Prints the lParam carried in the notification itself, or "-" when there is no item. "SELCHANGING
// ->2 1" therefore means no old item, new item 2, action 1.
std::string Name(const TVITEMW& it) { return it.hItem ? std::to_string(it.lParam) : "-"; }

// A nonzero answer to the SELCHANGING and ITEMEXPANDING notifications vetoes the change, which is
// how the two refuse flags take effect.
LRESULT CALLBACK TreeParent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY && g_log) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
    switch (h->code) {
      case TVN_SELCHANGINGW:
        g_log->push_back("SELCHANGING " + Name(nm->itemOld) + ">" + Name(nm->itemNew) + " " + std::to_string(nm->action));
        return g_refuseSelect;
      case TVN_SELCHANGEDW:
        g_log->push_back("SELCHANGED " + Name(nm->itemOld) + ">" + Name(nm->itemNew));
        return 0;
      case TVN_ITEMEXPANDINGW:
        g_log->push_back("EXPANDING " + Name(nm->itemNew) + " " + std::to_string(nm->action));
        return g_refuseExpand;
      case TVN_ITEMEXPANDEDW: g_log->push_back("EXPANDED " + Name(nm->itemNew)); return 0;
      case TVN_DELETEITEMW: g_log->push_back("DELETE " + Name(nm->itemOld)); return 0;
      case TVN_GETDISPINFOW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(lParam);
        // Adds one digit to "cb", so lParam 7 gives "cb7". This works for item data from 0 to 9.
        std::u16string t = u"cb" + std::u16string(1, static_cast<char16_t>(u'0' + di->item.lParam));
        // Copies three characters and the terminator, four units in all, hence the demand for more
        // than 3 units of room.
        if (di->item.pszText && di->item.cchTextMax > 3) std::copy(t.c_str(), t.c_str() + 4, di->item.pszText);
        return 0;
      }
      case NM_CLICK: g_log->push_back("CLICK"); return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    // The flags are globals and outlive a fixture, so they must be cleared here or one test could
    // make the next refuse changes.
    g_refuseSelect = g_refuseExpand = false;
    InitCommonControls();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TreeParent;
    wc.lpszClassName = u"ZemraTreeParent";
    // This runs again for later tests, when the class name is already registered. The result is
    // not checked, because the existing class serves just as well.
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"ZemraTreeParent", u"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    tv_ = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0, 200,
                          200, parent_, reinterpret_cast<HMENU>(1010), nullptr, nullptr);
    ASSERT_NE(tv_, nullptr);
  }
  void TearDown() override {
    // Destroying the parent takes the tree with it. The log pointer is cleared afterwards, so
    // notifications sent during destruction still find a live vector.
    DestroyWindow(parent_);
    g_log = nullptr;
  }
  // The number in data doubles as the item's identity and its images: data 1 gives image 1 and
  // selected image 101. Returns null when the control refuses the insertion.
  HTREEITEM Add(HTREEITEM parent, const char16_t* text, LPARAM data, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.lParam = data;
    ins.item.iImage = static_cast<int>(data);
    ins.item.iSelectedImage = static_cast<int>(data) + 100;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tv_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  HTREEITEM Next(HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tv_, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // Returns -1 when the control rejects the handle, so tests must not use -1 as item data.
  LPARAM Data(HTREEITEM item) {
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    return SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : -1;
  }
  std::u16string Text(HTREEITEM item) {
    // The "?" start value shows up in a comparison if the control writes no text.
    WCHAR buf[32] = u"?";
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = 32;
    SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return buf;
  }
  std::vector<std::string> log_;
  HWND parent_ = nullptr, tv_ = nullptr;
};

TEST_F(TreeViewTest, InsertOrderWalkAndItemData) {
  HTREEITEM b = Add(TVI_ROOT, u"Beta", 2);
  HTREEITEM a = Add(TVI_ROOT, u"Alpha", 1, TVI_FIRST);
  HTREEITEM d = Add(TVI_ROOT, u"Delta", 4);
  // The root level holds Alpha, Beta, Delta at this point, so the sorted place for "charlie" is
  // before Delta. An ordinal comparison would put the lower case name last.
  HTREEITEM c = Add(TVI_ROOT, u"charlie", 3, TVI_SORT);  // sorted in without regard to case
  HTREEITEM a1 = Add(a, u"A1", 11);
  HTREEITEM a0 = Add(a, u"A0", 10, TVI_FIRST);
  HTREEITEM a2 = Add(a, u"A2", 12, a1);
  // A handle the control did not give out is refused and adds nothing, so the count below is 7:
  // four roots and three children.
  EXPECT_EQ(Add(reinterpret_cast<HTREEITEM>(0x1234), u"orphan", 9), nullptr);

  std::vector<LPARAM> order;
  for (HTREEITEM h = Next(nullptr, TVGN_ROOT); h; h = Next(h, TVGN_NEXT)) order.push_back(Data(h));
  EXPECT_EQ(order, (std::vector<LPARAM>{1, 2, 3, 4}));
  order.clear();
  for (HTREEITEM h = Next(a, TVGN_CHILD); h; h = Next(h, TVGN_NEXT)) order.push_back(Data(h));
  EXPECT_EQ(order, (std::vector<LPARAM>{10, 11, 12}));
  EXPECT_EQ(Next(a2, TVGN_PARENT), a);
  EXPECT_EQ(Next(a0, TVGN_PREVIOUS), nullptr);
  EXPECT_EQ(Next(c, TVGN_PREVIOUS), b);
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 7);

  TVITEMW it{};
  it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_STATE;
  it.hItem = a;
  it.stateMask = TVIS_EXPANDED;
  ASSERT_TRUE(SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(it.iImage, 1);
  EXPECT_EQ(it.iSelectedImage, 101);
  // A yes or no answer, not a count: the item has three children here and still reports 1.
  EXPECT_EQ(it.cChildren, 1);
  EXPECT_EQ(it.state, 0u);

  // Texts, cut to the buffer, set again, and supplied by the parent on request.
  EXPECT_EQ(Text(c), u"charlie");
  WCHAR small[4];
  TVITEMW t{};
  t.mask = TVIF_TEXT;
  t.hItem = c;
  t.pszText = small;
  // Four units hold three characters and the terminator, so "charlie" is cut to "cha".
  t.cchTextMax = 4;
  SendMessageW(tv_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&t));
  EXPECT_EQ(std::u16string(small), u"cha");
  t.pszText = const_cast<LPWSTR>(u"Charlie");
  t.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  t.lParam = 33;
  t.state = TVIS_BOLD | TVIS_SELECTED;
  t.stateMask = TVIS_BOLD | TVIS_SELECTED;
  ASSERT_TRUE(SendMessageW(tv_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&t)));
  EXPECT_EQ(Text(c), u"Charlie");
  EXPECT_EQ(Data(c), 33);
  // The selection is not a state bit that can be set this way.
  EXPECT_EQ(SendMessageW(tv_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(c), TVIS_BOLD | TVIS_SELECTED), TVIS_BOLD);
  t.pszText = LPSTR_TEXTCALLBACKW;
  t.mask = TVIF_TEXT | TVIF_PARAM;
  // Set in the same message as the callback text, because TreeParent builds its answer from
  // lParam: 7 becomes "cb7".
  t.lParam = 7;
  SendMessageW(tv_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&t));
  EXPECT_EQ(Text(c), u"cb7");
  (void)d;
}

TEST_F(TreeViewTest, SelectionAndExpansionAreRefusableAndNotifyInOrder) {
  HTREEITEM a = Add(TVI_ROOT, u"A", 1);
  HTREEITEM a1 = Add(a, u"A1", 11);
  HTREEITEM b = Add(TVI_ROOT, u"B", 2);

  plat::ui::ClickTreeItem(tv_, b);
  // The last number is the action: 1 for this click, 0 for the changes made by message further
  // down. The click itself is reported after the selection has settled.
  EXPECT_EQ(log_, (std::vector<std::string>{"SELCHANGING ->2 1", "SELCHANGED ->2", "CLICK"}));
  EXPECT_EQ(Next(nullptr, TVGN_CARET), b);
  EXPECT_EQ(SendMessageW(tv_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(b), TVIS_SELECTED), TVIS_SELECTED);

  // A refused change keeps the old selection.
  log_.clear();
  g_refuseSelect = true;
  EXPECT_FALSE(SendMessageW(tv_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
  // The sequence stops after the question: a refused change sends no SELCHANGED.
  EXPECT_EQ(log_, (std::vector<std::string>{"SELCHANGING 2>1 0"}));
  EXPECT_EQ(Next(nullptr, TVGN_CARET), b);
  g_refuseSelect = false;

  // Selecting a hidden item opens its parent.
  log_.clear();
  ASSERT_TRUE(SendMessageW(tv_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
  // The selection is finished before the parent opens. The 2 after EXPANDING 1 is the action
  // TVE_EXPAND.
  EXPECT_EQ(log_, (std::vector<std::string>{"SELCHANGING 2>11 0", "SELCHANGED 2>11", "EXPANDING 1 2", "EXPANDED 1"}));
  EXPECT_EQ(SendMessageW(tv_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_EXPANDED), TVIS_EXPANDED);
  std::vector<LPARAM> visible;
  for (HTREEITEM h = Next(nullptr, TVGN_FIRSTVISIBLE); h; h = Next(h, TVGN_NEXTVISIBLE)) visible.push_back(Data(h));
  EXPECT_EQ(visible, (std::vector<LPARAM>{1, 11, 2}));

  // A refused collapse keeps it open; an allowed one moves the hidden
  // selection to the collapsed item.
  log_.clear();
  g_refuseExpand = true;
  EXPECT_FALSE(SendMessageW(tv_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a)));
  g_refuseExpand = false;
  ASSERT_TRUE(SendMessageW(tv_, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(a)));
  // The first EXPANDING belongs to the refused collapse and has no EXPANDED after it. The toggle
  // finds the item open and so also arrives as action 1, a collapse. The selection leaves A1 after
  // its row has gone.
  EXPECT_EQ(log_, (std::vector<std::string>{"EXPANDING 1 1", "EXPANDING 1 1", "EXPANDED 1", "SELCHANGING 11>1 0",
                                            "SELCHANGED 11>1"}));
  EXPECT_EQ(Next(nullptr, TVGN_CARET), a);
  // Items without children do not expand.
  log_.clear();
  EXPECT_FALSE(SendMessageW(tv_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(b)));
  EXPECT_TRUE(log_.empty());

  // Rectangles follow the visible rows.
  RECT r{};
  // TVM_GETITEMRECT takes the item handle from the first bytes of the rectangle that it then
  // fills. With A collapsed, B is the second row, so its top equals one row height.
  std::memcpy(&r, &b, sizeof b);
  ASSERT_TRUE(SendMessageW(tv_, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r)));
  LRESULT h = SendMessageW(tv_, TVM_GETITEMHEIGHT, 0, 0);
  EXPECT_EQ(r.top, h);
  std::memcpy(&r, &a1, sizeof a1);
  // A1 lies under a collapsed parent and has no row, so there is no rectangle to give.
  EXPECT_FALSE(SendMessageW(tv_, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r)));
}

TEST_F(TreeViewTest, DeletionNotifiesChildrenFirstAndMovesTheSelection) {
  HTREEITEM a = Add(TVI_ROOT, u"A", 1);
  Add(a, u"A1", 11);
  Add(a, u"A2", 12);
  HTREEITEM b = Add(TVI_ROOT, u"B", 2);
  HTREEITEM c = Add(TVI_ROOT, u"C", 3);
  SendMessageW(tv_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
  log_.clear();
  ASSERT_TRUE(SendMessageW(tv_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b)));
  // The selection moves to the next sibling while item 2 still exists, so the parent hears of the
  // change before the deletion.
  EXPECT_EQ(log_, (std::vector<std::string>{"SELCHANGING 2>3 0", "SELCHANGED 2>3", "DELETE 2"}));
  EXPECT_EQ(Next(nullptr, TVGN_CARET), c);
  // A stale handle is refused.
  EXPECT_FALSE(SendMessageW(tv_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b)));
  EXPECT_EQ(Data(b), -1);

  log_.clear();
  ASSERT_TRUE(SendMessageW(tv_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
  // The selection is on C, outside this branch, so no selection change is mixed in.
  EXPECT_EQ(log_, (std::vector<std::string>{"DELETE 11", "DELETE 12", "DELETE 1"}));
  log_.clear();
  // TVI_ROOT stands for the whole tree. C goes without any selection notification, although it was
  // selected.
  ASSERT_TRUE(SendMessageW(tv_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(log_, (std::vector<std::string>{"DELETE 3"}));
  EXPECT_EQ(SendMessageW(tv_, TVM_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr);
}

TEST_F(TreeViewTest, SortingAndCheckBoxes) {
  HTREEITEM p = Add(TVI_ROOT, u"P", 1);
  // The numbers deliberately disagree with the text order, so the two sorts below give different
  // results: by text the data would read 2, 3, 1.
  Add(p, u"b", 3);
  Add(p, u"C", 1);
  Add(p, u"a", 2);
  ASSERT_TRUE(SendMessageW(tv_, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(p)));
  std::vector<std::u16string> texts;
  for (HTREEITEM h = Next(p, TVGN_CHILD); h; h = Next(h, TVGN_NEXT)) texts.push_back(Text(h));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b", u"C"}));
  TVSORTCB cb{};
  cb.hParent = p;
  // The third argument is cb.lParam. With sign 1, comparing 3 and 1 gives 1 - 3 = -2, which puts 3
  // first: a descending order.
  cb.lpfnCompare = [](LPARAM x, LPARAM y, LPARAM sign) -> int { return static_cast<int>((y - x) * sign); };
  cb.lParam = 1;
  ASSERT_TRUE(SendMessageW(tv_, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&cb)));
  std::vector<LPARAM> data;
  for (HTREEITEM h = Next(p, TVGN_CHILD); h; h = Next(h, TVGN_NEXT)) data.push_back(Data(h));
  EXPECT_EQ(data, (std::vector<LPARAM>{3, 2, 1}));

  HWND checks = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | TVS_CHECKBOXES, 0, 0, 100, 100, parent_, nullptr,
                                nullptr, nullptr);
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = const_cast<LPWSTR>(u"x");
  auto h = reinterpret_cast<HTREEITEM>(SendMessageW(checks, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  // The insertion passed no state at all. The check box style itself gives a new item state image
  // 1, the unchecked box.
  EXPECT_EQ(SendMessageW(checks, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(h), TVIS_STATEIMAGEMASK),
            INDEXTOSTATEIMAGEMASK(1));
}

}  // namespace
