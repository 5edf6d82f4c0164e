/*
 * Exercises the common controls through their window messages and, where a user would act, through
 * the plat::ui input helpers. ParentProc receives what the controls report, turns it into short
 * strings in g_log and answers with the g_refuse flags, so a test can compare the exact order of
 * notifications and see what a refusal leaves behind. Log and flags are globals shared by the
 * tests; the fixture resets them and makes a new parent window before each one. Within a test the
 * log only grows, so it is cleared before a step whose notifications are to be compared alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/resource.h"

namespace {

std::vector<std::string> g_log;
// The refusal flags are read when a notification arrives, so a test can switch one on or off
// between two steps on the same control.
bool g_refuseItem = false;
bool g_refuseTab = false;
bool g_refuseSpin = false;

// The return value matters for the notifications that ask permission: nonzero from
// LVN_ITEMCHANGING, TCN_SELCHANGING or UDN_DELTAPOS refuses the change, zero lets it go on.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    if (h->code == LVN_ITEMCHANGING || h->code == LVN_ITEMCHANGED) {
      // NMHDR is the first member of the larger notification structures, so the same lParam can be
      // read as one of them once the code is known.
      auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
      // The mask 3 keeps LVIS_FOCUSED (1) and LVIS_SELECTED (2) and drops the state image bits.
      // Item 1 going from focused and selected to focused alone is logged as "CHANGING 1 3->1".
      g_log.push_back(std::string(h->code == LVN_ITEMCHANGING ? "CHANGING " : "CHANGED ") + std::to_string(nm->iItem) +
                      " " + std::to_string(nm->uOldState & 3) + "->" + std::to_string(nm->uNewState & 3));
      // Only the selection of item 2 is refused. The old item must still be able to lose its
      // selection, or a click on item 2 would stop before it reached that item.
      if (h->code == LVN_ITEMCHANGING && g_refuseItem && (nm->uNewState & LVIS_SELECTED) && nm->iItem == 2) return TRUE;
      return 0;
    }
    if (h->code == TCN_SELCHANGING) {
      g_log.push_back("TCN_SELCHANGING");
      return g_refuseTab;
    }
    if (h->code == TCN_SELCHANGE) g_log.push_back("TCN_SELCHANGE");
    if (h->code == UDN_DELTAPOS) {
      auto* nm = reinterpret_cast<NMUPDOWN*>(lParam);
      // iPos is the position before the step and iDelta the proposed change, so a step up from 15
      // is logged as "15 1".
      g_log.push_back("UDN_DELTAPOS " + std::to_string(nm->iPos) + " " + std::to_string(nm->iDelta));
      return g_refuseSpin;
    }
    return 0;
  }
  if (msg == WM_COMMAND) {
    // A control's WM_COMMAND carries the notification code in the high word of wParam and the
    // control's handle in lParam.
    if (HIWORD(wParam) == EN_CHANGE) {
      WCHAR buf[32];
      GetWindowTextW(reinterpret_cast<HWND>(lParam), buf, 32);
      std::u16string t(buf);
      // Copying unit by unit narrows the text, which is enough for the ASCII texts these tests put
      // in the edit.
      g_log.push_back("EN_CHANGE " + std::string(t.begin(), t.end()));
    }
    return 0;
  }
  if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
    // The low word is the scroll code and the high word the position: "VSCROLL 4 16" is
    // SB_THUMBPOSITION at 16, and code 8 is SB_ENDSCROLL.
    g_log.push_back(std::string(msg == WM_VSCROLL ? "VSCROLL " : "HSCROLL ") + std::to_string(LOWORD(wParam)) + " " +
                    std::to_string(HIWORD(wParam)));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Gives each test a visible parent window whose procedure is ParentProc, with an empty log and no
// refusals.
class ComctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // A window class stays registered for the whole process and a second registration under the
    // same name fails, so only the first test registers it.
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = u"ComctlTestParent";
      ASSERT_NE(RegisterClassExW(&wc), 0);
      registered = true;
    }
    parent_ = CreateWindowExW(0, u"ComctlTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(parent_);
    g_log.clear();
    g_refuseItem = g_refuseTab = g_refuseSpin = false;
  }
  // Destroying the parent destroys its child windows too, so tests need not destroy the controls
  // they make with Child.
  void TearDown() override { DestroyWindow(parent_); }
  // Makes a visible 200 x 150 child of parent_. For a child window the menu argument holds the
  // control's id, hence the cast.
  HWND Child(const char16_t* cls, DWORD style, int id) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 150, parent_,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }
  HWND parent_ = nullptr;
};

// Builds a list of two columns and three items, then checks refusals by click and by message,
// searching, deletion and check boxes on that same list. Later steps rely on the state that
// earlier ones leave.
TEST_F(ComctlTest, ListViewRefusedItemChangingKeepsTheOldItem) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL, 10);
  ASSERT_TRUE(lv);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 80;
  col.pszText = const_cast<LPWSTR>(u"Name");
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)), 0);
  col.pszText = const_cast<LPWSTR>(u"Value");
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col)), 1);
  for (int i = 0; i < 3; ++i) {
    std::u16string name = u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = i;
    it.pszText = name.data();
    // The items get 100, 101 and 102 as data, so the search for 102 further down must find index
    // 2.
    it.lParam = 100 + i;
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
    // The same structure now addresses the second column; LVM_SETITEMTEXTW takes the item from
    // wParam and the column from iSubItem.
    it.iSubItem = 1;
    std::u16string v = u"v";
    it.pszText = v.data();
    SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
  HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  WCHAR buf[32];
  LVITEMW get{};
  get.iSubItem = 1;
  get.pszText = buf;
  get.cchTextMax = 32;
  // The result is the length of the copied text, 1 for "v".
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&get)), 1);

  // Item 1 is given selection and focus first, so that the click on item 2 has an old item to take
  // them from. The log is cleared after this click.
  plat::ui::ClickItem(lv, 1);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  g_log.clear();
  g_refuseItem = true;
  plat::ui::ClickItem(lv, 2);
  // The old item loses its selection, then its focus; the refused change leaves item 2 as it was.
  EXPECT_EQ(g_log, (std::vector<std::string>{"CHANGING 1 3->1", "CHANGED 1 3->1", "CHANGING 1 1->0", "CHANGED 1 1->0",
                                             "CHANGING 2 0->3"}));
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0);

  // A refusal through the program's own LVM_SETITEMSTATE keeps the old state too.
  g_refuseItem = true;
  LVITEMW st{};
  st.state = LVIS_SELECTED;
  st.stateMask = LVIS_SELECTED;
  EXPECT_FALSE(SendMessageW(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&st)));
  g_refuseItem = false;
  // With the refusal off, the same structure selects item 0. Nothing else is selected by then, so
  // the count is 1.
  EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st)));
  EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);

  LVFINDINFOW fi{};
  fi.flags = LVFI_PARAM;
  fi.lParam = 102;
  EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&fi)), 2);
  // Item 0 is the selected one. Deleting it leaves no selection, and the old item 1 becomes item
  // 0.
  EXPECT_TRUE(SendMessageW(lv, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);

  // Check boxes are state image 1 (clear) and 2 (checked).
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  // Turning the style on gives the existing items the clear box without setting their state one by
  // one.
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  plat::ui::ToggleCheck(lv, 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(ComctlTest, UpDownAutoBuddyWritesTheEditAndHonoursRefusals) {
  // The edit must be created before the up-down control: UDS_AUTOBUDDY takes the window that
  // precedes it in z-order as the buddy.
  HWND edit = Child(u"Edit", ES_NUMBER, 20);
  HWND ud = Child(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 21);
  ASSERT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
  SendMessageW(ud, UDM_SETRANGE32, 1, 9999);
  g_log.clear();
  SendMessageW(ud, UDM_SETPOS32, 0, 1200);
  // Setting the position by message writes the edit with a thousands separator and causes one
  // EN_CHANGE, with no UDN_DELTAPOS and no scroll message.
  EXPECT_EQ(g_log, (std::vector<std::string>{"EN_CHANGE 1,200"}));
  // The position follows the buddy's text.
  SetWindowTextW(edit, u"15");
  // Starts as TRUE so that the check for FALSE proves the control wrote to it.
  BOOL err = TRUE;
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&err)), 15);
  EXPECT_FALSE(err);
  SetWindowTextW(edit, u"abc");
  EXPECT_EQ(HIWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 1);  // error flag
  SetWindowTextW(edit, u"15");
  // SetWindowTextW causes an EN_CHANGE of its own, so the log is cleared after it.
  g_log.clear();
  plat::ui::Spin(ud, 1);
  // The order for a user's step from 15: the parent is asked first, then the edit is rewritten,
  // then the new position 16 is reported, and last comes the end of scrolling.
  EXPECT_EQ(g_log, (std::vector<std::string>{"UDN_DELTAPOS 15 1", "EN_CHANGE 16", "VSCROLL 4 16", "VSCROLL 8 0"}));
  g_refuseSpin = true;
  g_log.clear();
  plat::ui::Spin(ud, 1);
  // A refusal ends the step right after the question: the edit is not rewritten, no scroll message
  // follows and the position stays 16.
  EXPECT_EQ(g_log, (std::vector<std::string>{"UDN_DELTAPOS 16 1"}));
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 16);
  // Clamped at the range's end.
  g_refuseSpin = false;
  SendMessageW(ud, UDM_SETPOS32, 0, 5000000);
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 9999);
}

TEST_F(ComctlTest, TabSelectionCanBeRefused) {
  HWND tab = Child(WC_TABCONTROLW, 0, 30);
  TCITEMW it{};
  it.mask = TCIF_TEXT | TCIF_PARAM;
  for (int i = 0; i < 3; ++i) {
    it.pszText = const_cast<LPWSTR>(u"Tab");
    it.lParam = i * 10;
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  // The first tab inserted becomes the current one without being selected explicitly.
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  g_refuseTab = true;
  plat::ui::ClickTab(tab, 2);
  // The log has not been cleared since SetUp, so this also shows that inserting tabs logs nothing.
  EXPECT_EQ(g_log, (std::vector<std::string>{"TCN_SELCHANGING"}));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  g_refuseTab = false;
  g_log.clear();
  plat::ui::ClickTab(tab, 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"TCN_SELCHANGING", "TCN_SELCHANGE"}));
  TCITEMW get{};
  get.mask = TCIF_PARAM;
  SendMessageW(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&get));
  EXPECT_EQ(get.lParam, 20);
  // A program's TCM_SETCURSEL sends nothing.
  g_log.clear();
  // The result is the index of the tab that was current before, 2 from the click above.
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 1, 0), 2);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ComctlTest, TrackbarProgressTooltipsAndImageLists) {
  HWND tb = Child(TRACKBAR_CLASSW, TBS_HORZ, 40);
  // The low word is the minimum and the high word the maximum, so the range is 0 to 10 and the
  // position 50 is held at 10.
  SendMessageW(tb, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  SendMessageW(tb, TBM_SETPOS, TRUE, 50);
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 10);
  g_log.clear();
  plat::ui::Slide(tb, 3);
  // A drag reports TB_THUMBTRACK (5) and TB_THUMBPOSITION (4), both with position 3, and then
  // TB_ENDTRACK (8) with 0.
  EXPECT_EQ(g_log, (std::vector<std::string>{"HSCROLL 5 3", "HSCROLL 4 3", "HSCROLL 8 0"}));

  HWND pb = Child(PROGRESS_CLASSW, 0, 41);
  SendMessageW(pb, PBM_SETRANGE32, 0, 25);
  SendMessageW(pb, PBM_SETSTEP, 10, 0);
  SendMessageW(pb, PBM_STEPIT, 0, 0);
  SendMessageW(pb, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessageW(pb, PBM_GETPOS, 0, 0), 20);
  // The third step would reach 30, which is beyond 25; the excess of 5 becomes the new position.
  SendMessageW(pb, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessageW(pb, PBM_GETPOS, 0, 0), 5);  // past the end it starts over

  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, u"", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent_, nullptr, nullptr,
                             nullptr);
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  // TTF_IDISHWND means that uId holds a window handle. Together hwnd and uId identify the tool, so
  // the same structure serves for changing and reading its text.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent_;
  ti.uId = reinterpret_cast<UINT_PTR>(tb);
  ti.lpszText = const_cast<LPWSTR>(u"Darkness");
  EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  ti.lpszText = const_cast<LPWSTR>(u"Lightness");
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  WCHAR buf[80];
  // For TTM_GETTEXTW the text pointer is the output buffer, and wParam gives its size in
  // characters.
  ti.lpszText = buf;
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"Lightness");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
  DestroyWindow(tip);

  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4);
  ASSERT_TRUE(il);
  EXPECT_EQ(ImageList_AddIcon(il, LoadIconW(nullptr, IDI_WARNING)), 0);
  EXPECT_EQ(ImageList_AddIcon(il, LoadIconW(nullptr, IDI_INFORMATION)), 1);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  EXPECT_TRUE(ImageList_Destroy(il));
  // Destroying a list twice fails the second time. ListViewOwnsItsImageListsUnlessShared uses this
  // result to tell whether a list is still alive.
  EXPECT_FALSE(ImageList_Destroy(il));
}

// Sizing a column to its contents and heading: the last column also fills
// what the others leave of the list's width; a column sized to its contents
// alone does not.
TEST_F(ComctlTest, ListViewAutoSizeWithHeadingFillsTheLastColumn) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT, 12);  // 200 wide
  ASSERT_TRUE(lv);
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 40;
    col.pszText = const_cast<LPWSTR>(i ? u"Value" : u"Name");
    SendMessageW(lv, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
  RECT rc{};
  GetClientRect(lv, &rc);
  SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  const int first = static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0));
  // The list has no items, so the heading "Name" alone sets the width, and the first column takes
  // nothing of the leftover space.
  EXPECT_LT(first, rc.right / 2);
  SendMessageW(lv, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0), rc.right - first);
  SendMessageW(lv, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  // With no items there are no contents to measure, and neither the heading nor the leftover width
  // counts, so the column shrinks to 12.
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 1, 0), 12);
}

// A list view destroys the image lists it was given when it goes, unless it
// shares them.
TEST_F(ComctlTest, ListViewOwnsItsImageListsUnlessShared) {
  for (DWORD share : {DWORD(0), DWORD(LVS_SHAREIMAGELISTS)}) {
    HWND lv = Child(WC_LISTVIEWW, LVS_REPORT | share, 11);
    ASSERT_TRUE(lv);
    HIMAGELIST small = ImageList_Create(15, 15, ILC_COLOR24, 3, 0);
    HIMAGELIST state = ImageList_Create(15, 15, ILC_COLOR24, 3, 0);
    SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(state));
    DestroyWindow(lv);
    // Without sharing, the list view has already destroyed both lists and these calls must fail.
    // With sharing they succeed and also free the lists.
    EXPECT_EQ(ImageList_Destroy(small), share != 0) << share;
    EXPECT_EQ(ImageList_Destroy(state), share != 0) << share;
  }
}

// A header item shows the image its owner chose from the header's image
// list: right after the text with HDF_BITMAP_ON_RIGHT, before it otherwise;
// the list view keeps it when the column changes width, and without
// HDF_IMAGE the item shows none.
TEST_F(ComctlTest, HeaderItemsShowTheirImage) {
  HWND lv = Child(WC_LISTVIEWW, LVS_REPORT, 13);
  ASSERT_TRUE(lv);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 120;
  col.pszText = const_cast<LPWSTR>(u"Name");
  SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
  ASSERT_TRUE(header);
  // One 16 x 16 image, all red.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP red = CreateCompatibleBitmap(screen, 16, 16);
  HGDIOBJ was = SelectObject(mem, red);
  RECT all{0, 0, 16, 16};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &all, brush);
  DeleteObject(brush);
  // The bitmap has to be selected out of the device context before it is handed to the image list.
  SelectObject(mem, was);
  DeleteDC(mem);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  ASSERT_EQ(ImageList_Add(images, red, nullptr), 0);
  // The image list keeps its own copy of the pixels, so the source bitmap can go.
  DeleteObject(red);
  SendMessageW(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  // The columns of the header's picture that hold red.
  auto redColumns = [&] {
    // Prints the header into a 200 x 20 bitmap and scans the row y = 10. The bitmap is made from
    // the screen's context because a new memory context would give a monochrome one.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 200, 20);
    HGDIOBJ old = SelectObject(dc, bm);
    PrintWindow(header, dc, 0);
    std::vector<int> xs;
    for (int x = 0; x < 200; ++x)
      if (GetPixel(dc, x, 10) == RGB(255, 0, 0)) xs.push_back(x);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return xs;
  };
  // The image index is 0 in each call, so only the format flags decide whether and where the image
  // appears.
  auto setFormat = [&](int fmt) {
    HDITEMW h{};
    h.mask = HDI_FORMAT | HDI_IMAGE;
    h.fmt = fmt;
    h.iImage = 0;
    SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&h));
  };
  EXPECT_TRUE(redColumns().empty());
  setFormat(HDF_STRING | HDF_IMAGE | HDF_BITMAP_ON_RIGHT);
  std::vector<int> right = redColumns();
  ASSERT_EQ(right.size(), 16u);
  // The image must start beyond x = 18, which is 12 pixels past the 6 where it starts when it
  // comes before the text.
  EXPECT_GT(right.front(), 6 + 12) << "after the text";
  EXPECT_LT(right.back(), 120);
  // Widening the column from 120 to 150 must not move the image, since it follows the text and not
  // the column's right edge.
  SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, 150);
  EXPECT_EQ(redColumns(), right) << "kept when the column is resized";
  setFormat(HDF_STRING | HDF_IMAGE);
  std::vector<int> left = redColumns();
  ASSERT_EQ(left.size(), 16u);
  EXPECT_EQ(left.front(), 6);
  setFormat(HDF_STRING);
  EXPECT_TRUE(redColumns().empty());
  ReleaseDC(nullptr, screen);
  DestroyWindow(lv);
  // Destroyed only after the list view, whose header refers to this list until then.
  ImageList_Destroy(images);
}

}  // namespace
