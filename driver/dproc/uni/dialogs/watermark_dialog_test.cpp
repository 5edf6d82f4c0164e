// The watermark dialog over the Stamp page's sheet, run modally as the page
// runs it and driven by the modal script hook as a user would.
#include "dialogs/watermark_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/watermark_preview.h"
#include "files/preset_sheet.h"
#include "model/fixed_tables.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "watermark_store.h"

namespace {

using page_test::PageSheet;
// Ids of controls in template 111. Run recognises the dialog by kList, so a renumbered list would
// leave the scripts unrun.
constexpr int kList = 1681, kName = 1677, kText = 1678, kSize = 1689, kAngle = 1344, kNew = 1602, kDelete = 1684,
              kUp = 1679, kDown = 1680, kEditX = 1443, kSliderY = 1696,
              kDefault = 1032, kPreview = 1693;

// A UTF-16 field of a packed record, read by copy.
std::u16string Wide(const void* field, size_t units) {
  // Two bytes are copied at a time because a packed field may lie at an odd address. Reading ends
  // at the first zero or after `units` characters, so a completely filled field needs no
  // terminator.
  std::u16string out;
  for (size_t i = 0; i < units; ++i) {
    WCHAR c = 0;
    std::memcpy(&c, static_cast<const BYTE*>(field) + 2 * i, 2);
    if (!c) break;
    out += c;
  }
  return out;
}
// The field is reached by its byte offset, so no WCHAR pointer to a possibly misaligned member is
// formed.
std::u16string Title(const WMInfo& w) { return Wide(reinterpret_cast<const BYTE*>(&w) + offsetof(WMInfo, szWmkTitle), 32); }
std::u16string TextOf(const WMInfo& w) { return Wide(reinterpret_cast<const BYTE*>(&w) + offsetof(WMInfo, szWmkStr), 129); }

// Builds a row from the template record, so the fields not set here keep its values. The title
// goes into both the name and the text, and must fit the shorter title field with a terminator to
// spare.
WMInfo Watermark(const char* key, const std::u16string& title, WORD size = 72) {
  WMInfo w = g_WatermarkTemplate;
  std::strncpy(w.szKey, key, sizeof w.szKey - 1);
  // Cleared first, because the copies below bring no terminator and a short title would otherwise
  // keep the tail of the template's string.
  std::memset(w.szWmkTitle, 0, sizeof w.szWmkTitle);
  std::memset(w.szWmkStr, 0, sizeof w.szWmkStr);
  std::memcpy(w.szWmkTitle, title.data(), title.size() * 2);
  std::memcpy(w.szWmkStr, title.data(), title.size() * 2);
  const char16_t face[] = u"DejaVu Sans";
  std::memset(w.szFontName, 0, sizeof w.szFontName);
  // `sizeof face` counts the terminating zero, so this copy ends the string itself.
  std::memcpy(w.szFontName, face, sizeof face);
  w.wSize = size;
  return w;
}

// Holds the state a run of the dialog needs: the settings record, the lists hung into the UI state
// block of `doc`, the preview's paper and a printer. Scripts act inside Run; the tests then look
// at the settings and lists that remain.
class WatermarkDialogTest : public PageSheet {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  // The sheet's lists as the page start loads them (room for the capacities).
  WMInfo* publicList = nullptr;
  WMInfo* privateList = nullptr;
  // One entry per row of the merged list, giving its name and whether it is public or private.
  WMOrderRecord* order = nullptr;
  WatermarkPreview preview{};
  // The page context: the host's page record, its parameter the sheet's block.
  PROPSHEETPAGEW psp{};

  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }
  template <class T>
  T GetUi(size_t at) {
    // Values go in and out of the UI block by memcpy, as its offsets promise no alignment. T fixes
    // the number of bytes moved, so it must match the stored field.
    T v{};
    std::memcpy(&v, Ui() + at, sizeof v);
    return v;
  }
  template <class T>
  void PutUi(size_t at, T v) {
    std::memcpy(Ui() + at, &v, sizeof v);
  }

  void SetUp() override {
    PageSheet::SetUp();
    plat::settings::SetAdministrator(true);
    // Allocated zeroed and at full capacity, so a test can plant fewer or more rows without
    // reallocating. The blocks belong to the fixture and are freed in TearDown.
    publicList = static_cast<WMInfo*>(GlobalAlloc(GPTR, kSheetPublicWmCapacity * sizeof(WMInfo)));
    privateList = static_cast<WMInfo*>(GlobalAlloc(GPTR, kSheetPrivateWmCapacity * sizeof(WMInfo)));
    order = static_cast<WMOrderRecord*>(GlobalAlloc(GPTR, kSheetWmOrderCapacity * sizeof(WMOrderRecord)));
    // The default rows are 0 Confidential, 1 Draft and 2 Mine, with the first two public. The row
    // numbers used in the tests count from this.
    Plant({Watermark("WM_Confidential", u"Confidential"), Watermark("WM_Draft", u"Draft")}, {Watermark("", u"Mine")});
    // Both rectangles describe one sheet: 2100 * 72 / 254 gives 595 and 2970 * 72 / 254 gives 841,
    // fractions dropped.
    preview.paper = {0, 0, 2100, 2970};
    preview.paperPoints = {0, 0, 595, 841};
    // The block holds just the address, so the preview is a fixture member that outlives each run
    // of the dialog.
    PutUi<void*>(60, &preview);
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    UsePrinter();
  }
  void TearDown() override {
    PageSheet::TearDown();
    // The pointers are taken from the UI state, not from the members, so whatever lists the sheet
    // holds at the end are the ones freed. `doc` must therefore still exist after the base
    // TearDown.
    for (size_t at : {sheet::kUiPublicWmkList, sheet::kUiPrivateWmkList, sheet::kUiWmkOrderList})
      if (void* p = GetUi<void*>(at)) GlobalFree(p);
    if (printer) ClosePrinter(printer);
  }

  // The sheet's lists: the public ones, then the private ones, in that order.
  void Plant(const std::vector<WMInfo>& pub, const std::vector<WMInfo>& prv) {
    // `o` runs on through both loops: two public rows and one private fill order[0] to order[2],
    // and the count becomes 3.
    int o = 0;
    for (size_t i = 0; i < pub.size(); ++i) {
      publicList[i] = pub[i];
      SetListEntryName(&order[o++], &pub[i], TRUE);
    }
    for (size_t i = 0; i < prv.size(); ++i) {
      privateList[i] = prv[i];
      SetListEntryName(&order[o++], &prv[i], FALSE);
    }
    // The explicit INT32 matters: PutUi writes as many bytes as its type has, and a size_t would
    // spill over the field after the count.
    PutUi<INT32>(sheet::kUiPublicWmkCount, INT32(pub.size()));
    PutUi(sheet::kUiPublicWmkList, publicList);
    PutUi<INT32>(sheet::kUiPrivateWmkCount, INT32(prv.size()));
    PutUi(sheet::kUiPrivateWmkList, privateList);
    PutUi<INT32>(sheet::kUiWmkOrderCount, o);
    PutUi(sheet::kUiWmkOrderList, order);
    s().bWmk = 1;
    // Position and edited record must name the same row. Position 0 is the first public row, or
    // the first private one if there are no public rows, so at least one of the lists must have an
    // entry.
    s().wWmkListPos = 0;
    s().WmkInfo = pub.empty() ? prv.front() : pub.front();
  }

  // The sheet's printer; the user administers it unless a test says otherwise.
  void UsePrinter() {
    // Kept in named, writable strings because the spooler structures take non-const pointers,
    // which must stay valid until both Add calls have returned.
    std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16, name = u"Stamp Desk",
                   port = u"LPT1:";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = path.data();
    plat::settings::SetAdministrator(true);
    // A failed assertion leaves just this function. That is enough because SetUp calls it last,
    // and gtest skips the test body after a fatal failure in SetUp.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    uips.hPrinter = printer;
  }

  // Runs the dialog as the page runs it; the script acts on it, message
  // boxes answer `answer`.
  INT32 Run(std::function<void(HWND)> script, int answer = IDYES, HWND parent = nullptr) {
    // The hook is called for each modal window. Message boxes get the fixed answer, and a dialog
    // without the watermark list is left alone, so the script sees just the dialog under test.
    plat::ui::OnModal([script, answer](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = answer;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kList)) return;
      script(m.hwnd);
    });
    // Returns once the dialog has ended, so a script must finish by clicking OK or Cancel.
    const INT32 r = MyDialogBox(g_hDlgResInst, parent, 111, WatermarkDlgProc, reinterpret_cast<LPARAM>(&psp));
    // Scripts capture the test's locals by reference. Removing the hook keeps a later modal window
    // from calling one whose locals are gone.
    plat::ui::OnModal({});
    return r;
  }
  static std::u16string Get(HWND d, int id) {
    WCHAR t[300] = {};
    GetDlgItemTextW(d, id, t, 300);
    return t;
  }
  static std::vector<std::u16string> Rows(HWND d) {
    std::vector<std::u16string> rows;
    HWND list = GetDlgItem(d, kList);
    for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
      // LB_GETTEXT takes no buffer length. 80 characters are ample for titles from a field of 32.
      WCHAR t[80] = {};
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
      rows.push_back(t);
    }
    return rows;
  }
  static bool On(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
  static void PickRow(HWND d, int i) {
    plat::ui::Pick(GetDlgItem(d, kList), i);
    // A selection change is committed by a message the dialog posts to itself, so the move is
    // complete only after the queue has been pumped.
    plat::ui::Pump();
  }
  std::vector<std::u16string> OrderNames() {
    std::vector<std::u16string> names;
    const auto* o = GetUi<const WMOrderRecord*>(sheet::kUiWmkOrderList);
    for (INT32 i = 0; i < GetUi<INT32>(sheet::kUiWmkOrderCount); ++i) names.push_back(Wide(o[i].szTitle, 32));
    return names;
  }
};

// The tip a tooltip window shows over the control.
std::u16string TipOf(HWND control) {
  // Tooltips are top-level windows of their own, not children of the dialog. Each one is asked for
  // its text for this control, and the first non-empty answer wins; with none the result is empty.
  for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
    WCHAR cls[64] = {};
    GetClassNameW(top, cls, 63);
    if (std::u16string(cls) != u"tooltips_class32") continue;
    WCHAR text[1024] = {};
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = control;
    ti.lpszText = text;
    if (SendMessageW(top, TTM_GETTEXTW, 1023, reinterpret_cast<LPARAM>(&ti)) > 0 && text[0]) return text;
  }
  return {};
}

// The merged list in order with the chosen row; edits reach the settings
// record and, on OK, the row in the sheet's lists. The information icons
// explain the picture.
TEST_F(WatermarkDialogTest, ShowsTheMergedListAndKeepsTheEditsOnOk) {
  // Position and record are moved to row 1 together, keeping the agreement Plant sets up.
  s().wWmkListPos = 1;
  s().WmkInfo = publicList[1];
  std::vector<std::u16string> rows;
  std::u16string name, size, tip1, tip2;
  const INT32 r = Run([&](HWND d) {
    rows = Rows(d);
    tip1 = TipOf(GetDlgItem(d, 1439));
    tip2 = TipOf(GetDlgItem(d, 1440));
    name = Get(d, kName);
    size = Get(d, kSize);
    plat::ui::Type(GetDlgItem(d, kText), u"Draft copy");
    plat::ui::Type(GetDlgItem(d, kSize), u"96");
    plat::ui::Spin(GetDlgItem(d, 1346), 3);  // the angle, three steps up
    // Slider values grow downward while the stored position grows upward, so -40 here is expected
    // as +40 in the record.
    plat::ui::Slide(GetDlgItem(d, kSliderY), -40);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"Confidential", u"Draft", u"Mine"}));
  EXPECT_EQ(tip1, u"The picture shows the watermark on the paper of the settings.");
  EXPECT_EQ(tip2, u"Transparent text prints in a lighter tint of its colour.");
  EXPECT_EQ(name, u"Draft");
  EXPECT_EQ(size, u"72");
  EXPECT_EQ(TextOf(s().WmkInfo), u"Draft copy");
  // The unary plus makes a temporary value. EXPECT_EQ takes its arguments by reference, which
  // cannot bind to a field of a packed record.
  EXPECT_EQ(+s().WmkInfo.wSize, 96);
  EXPECT_EQ(+s().WmkInfo.nAngle, 3);
  EXPECT_EQ(+s().WmkInfo.ptWmkPos.y, 40) << "moving the vertical slider up raises the position";
  EXPECT_EQ(+s().wWmkListPos, 1);
  EXPECT_EQ(TextOf(publicList[1]), u"Draft copy") << "the sheet's public list holds the edit";
  EXPECT_EQ(OrderNames(), (std::vector<std::u16string>{u"Confidential", u"Draft", u"Mine"}));
}

// Opened from a page of a sheet (which owns it), a switch changed offers
// the sheet's Apply.
TEST_F(WatermarkDialogTest, ASwitchOffersTheSheetsApply) {
  s().wWmkListPos = 1;
  s().WmkInfo = publicList[1];
  // The sheet must exist before Run, since Page() is passed as the dialog's owner and the script
  // looks up the sheet's Apply button.
  Open();
  // `before` and `after` start at the opposite of what is expected, so a script that never ran
  // fails the test.
  bool before = true, after = false, transparent = false;
  const INT32 r = Run(
      [&](HWND d) {
        before = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
        transparent = IsDlgButtonChecked(d, 1056) == BST_CHECKED;
        plat::ui::Click(GetDlgItem(d, 1056));
        after = IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)) != FALSE;
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      IDYES, Page());
  EXPECT_EQ(r, IDOK);
  // `transparent` is the state before the click. If the box began unchecked, the click checks it
  // and bBkGrnd must be nonzero; if it began checked, bBkGrnd must be zero.
  EXPECT_EQ(s().WmkInfo.bBkGrnd != 0, !transparent);
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

// Cancel puts the whole record back, the sheet's lists are untouched.
TEST_F(WatermarkDialogTest, CancelPutsEverythingBack) {
  const OEMDEV before = s();
  const INT32 r = Run([&](HWND d) {
    plat::ui::Type(GetDlgItem(d, kText), u"Changed");
    // Moving to row 2 commits the text typed for row 0, and the rename then stays pending. Cancel
    // thus has to undo both a committed and an uncommitted edit.
    PickRow(d, 2);
    plat::ui::Type(GetDlgItem(d, kName), u"Renamed");
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(r, IDCANCEL);
  // Comparing the raw bytes also covers the list position, which the move to row 2 had changed.
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);
  EXPECT_EQ(TextOf(publicList[0]), u"Confidential");
  EXPECT_EQ(OrderNames(), (std::vector<std::u16string>{u"Confidential", u"Draft", u"Mine"}));
}

// The checks at a move and at OK: each refusal keeps the dialog open on
// the failing control with the model's message.
TEST_F(WatermarkDialogTest, BadFieldsKeepTheDialogOpen) {
  // Each case breaks one field and leaves the others valid, so the focused control shows which
  // check refused. 601 and 6 lie just outside the size range of 7 to 600, and -101 just outside
  // the position's.
  struct Case {
    const char* name;
    int control;
    std::u16string typed;
    int focus;
  } cases[] = {
      {"an empty name", kName, u"", kName},
      {"another row's name", kName, u"Mine", kName},
      {"an empty text", kText, u"", kText},
      {"a size past 600", kSize, u"601", kSize},
      {"a size below 7", kSize, u"6", kSize},
      {"an angle past 180", kAngle, u"200", kAngle},
      {"a position past 100", kEditX, u"-101", kEditX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied per case, so that the count of one below belongs to this case alone.
    plat::ui::ClearMessageBoxes();
    int focused = 0;
    std::vector<std::u16string> afterOk;
    const INT32 r = Run([&](HWND d) {
      plat::ui::Type(GetDlgItem(d, c.control), c.typed);
      plat::ui::Click(GetDlgItem(d, IDOK));
      plat::ui::Pump();
      focused = GetDlgCtrlID(GetFocus());
      afterOk = Rows(d);
      // If OK had wrongly closed the dialog, Run would return IDOK. Getting IDCANCEL proves it was
      // still open here.
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(r, IDCANCEL) << "OK did not close the dialog";
    EXPECT_EQ(focused, c.focus);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);
  }
}

// New, rename, move and delete a watermark; OK writes the rows back in
// their order. Without administer access new watermarks are private and
// public ones cannot be changed.
TEST_F(WatermarkDialogTest, CreateRenameMoveAndDelete) {
  // Switched off after SetUp, which adds the printer as an administrator. The dialog opens on row
  // 0, a public watermark, so the first checks see the locked state.
  plat::settings::SetAdministrator(false);
  struct Seen {
    bool publicEditable = true, publicDeletable = true, newEnabled = false, privateDeletable = false;
    std::vector<std::u16string> afterNew, afterDeleteNo;
  } seen;
  const INT32 r = Run([&](HWND d) {
    seen.publicEditable = On(d, kText);
    seen.publicDeletable = On(d, kDelete);
    seen.newEnabled = On(d, kNew);
    plat::ui::Click(GetDlgItem(d, kNew));
    plat::ui::Pump();
    plat::ui::Type(GetDlgItem(d, kName), u"Ours");
    plat::ui::Type(GetDlgItem(d, kText), u"OURS");
    // Read without leaving the row: the typed name must already show in the list.
    seen.afterNew = Rows(d);
    seen.privateDeletable = On(d, kDelete);
    // Ours moves from row 3 to row 2 and pushes Mine down to row 3, which is why row 3 is picked
    // next.
    plat::ui::Click(GetDlgItem(d, kUp));  // above "Mine"
    plat::ui::Pump();
    PickRow(d, 3);  // "Mine"
    // Replaces Run's hook from inside the script, because Run has one fixed answer and this test
    // needs No and then Yes. Run clears whichever hook is left.
    plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDNO; });
    plat::ui::Click(GetDlgItem(d, kDelete));
    seen.afterDeleteNo = Rows(d);
    plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDYES; });
    plat::ui::Click(GetDlgItem(d, kDelete));
    plat::ui::Pump();
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_FALSE(seen.publicEditable) << "a public watermark of a user without administer access";
  EXPECT_FALSE(seen.publicDeletable);
  EXPECT_TRUE(seen.newEnabled);
  EXPECT_TRUE(seen.privateDeletable);
  EXPECT_EQ(seen.afterNew, (std::vector<std::u16string>{u"Confidential", u"Draft", u"Mine", u"Ours"}));
  EXPECT_EQ(seen.afterDeleteNo, (std::vector<std::u16string>{u"Confidential", u"Draft", u"Ours", u"Mine"}));
  EXPECT_EQ(OrderNames(), (std::vector<std::u16string>{u"Confidential", u"Draft", u"Ours"}));
  // The count is asserted before the row is read. Mine was the first private row, so Ours must
  // have moved up to index 0.
  ASSERT_EQ(GetUi<INT32>(sheet::kUiPrivateWmkCount), 1);
  EXPECT_EQ(Title(privateList[0]), u"Ours");
  EXPECT_EQ(TextOf(privateList[0]), u"OURS");
  EXPECT_EQ(GetUi<INT32>(sheet::kUiPublicWmkCount), 2);
}

// Deleting every row leaves a blank watermark and only New, OK, Cancel and
// Help usable; OK then empties the sheet's lists.
TEST_F(WatermarkDialogTest, DeletingEveryRowEmptiesTheLists) {
  // A single public row; the user is still an administrator from SetUp, so it may be deleted, and
  // Run's default answer confirms the deletion.
  Plant({Watermark("", u"Shared")}, {});
  std::vector<int> usable;
  const INT32 r = Run([&](HWND d) {
    plat::ui::Click(GetDlgItem(d, kDelete));
    plat::ui::Pump();
    // Ids are collected in the order listed here, and the expected vector below must keep that
    // order.
    for (int id : {kName, kText, kSize, kUp, kDown, kDelete, kDefault, 1056, 1054, 1234, kNew, IDOK, IDCANCEL, 9})
      if (On(d, id)) usable.push_back(id);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(usable, (std::vector<int>{kNew, IDOK, IDCANCEL, 9}));
  EXPECT_EQ(GetUi<INT32>(sheet::kUiPublicWmkCount), 0);
  EXPECT_EQ(GetUi<INT32>(sheet::kUiWmkOrderCount), 0);
  EXPECT_EQ(Title(s().WmkInfo), u"");
  EXPECT_EQ(+s().WmkInfo.wSize, 72) << "the blank watermark";
}

// Default: a public built-in watermark gets its table record back; another
// keeps its name and text and takes the blank record's fields.
TEST_F(WatermarkDialogTest, DefaultRestoresABuiltInWatermark) {
  ASSERT_TRUE(g_WatermarkList[0].szKey[0]);
  WMInfo builtIn = g_WatermarkList[0];
  // One field is altered so that Default has something to restore. The key stays, marking the row
  // as built in.
  builtIn.wSize = 300;
  Plant({builtIn}, {Watermark("", u"Mine", 200)});
  WMInfo first{}, second{};
  Run([&](HWND d) {
    plat::ui::Click(GetDlgItem(d, kDefault));
    // Copied while the dialog is open, because the Cancel at the end puts the old settings record
    // back.
    first = s().WmkInfo;
    PickRow(d, 1);
    plat::ui::Click(GetDlgItem(d, kDefault));
    second = s().WmkInfo;
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(std::memcmp(&first, &g_WatermarkList[0], sizeof first), 0);
  EXPECT_EQ(Title(second), u"Mine");
  // Mine was planted with size 200, so 72 can only have come from Default.
  EXPECT_EQ(+second.wSize, 72);
}

// The preview control shows the chosen watermark and follows its edits.
TEST_F(WatermarkDialogTest, ThePreviewFollowsTheEdits) {
  // Counts reddish pixels on every second column and row, about a quarter of the area. White fails
  // the green limit and black the red one, so paper and outlines in those colours are not counted.
  auto inked = [](HWND control) {
    HDC dc = GetDC(control);
    RECT r{};
    GetClientRect(control, &r);
    int n = 0;
    for (int y = 0; y < r.bottom; y += 2)
      for (int x = 0; x < r.right; x += 2) {
        const COLORREF c = GetPixel(dc, x, y);
        if (GetRValue(c) > 200 && GetGValue(c) < 180) ++n;
      }
    ReleaseDC(control, dc);
    return n;
  };
  int small = 0, large = 0;
  Run([&](HWND d) {
    HWND control = GetDlgItem(d, kPreview);
    plat::ui::Type(GetDlgItem(d, kSize), u"20");
    // Forces the pending repaint now; otherwise the pixels read could still show the previous
    // size.
    UpdateWindow(control);
    small = inked(control);
    plat::ui::Type(GetDlgItem(d, kSize), u"200");
    UpdateWindow(control);
    large = inked(control);
    // Saved before the dialog closes, since the control is gone by the time the expectations below
    // fail.
    if (::testing::Test::HasFailure() || large <= small)
      plat::gdi::SaveWindowPng(control, "/tmp/wmk_dialog_preview.png");
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_GT(small, 0);
  // Ten times the size could cover up to a hundred times the area. A factor of four is a loose
  // bound that still shows real growth.
  EXPECT_GT(large, small * 4);
}

}  // namespace

namespace {

// The Stamp page opens the dialog by its export name in the library, as the
// sheet runs it; a watermark made there shows in the page's list after OK.
TEST_F(WatermarkDialogTest, TheStampPageOpensItByItsExportName) {
  HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
  ASSERT_NE(library, nullptr);
  const HINSTANCE saved = g_hInstance;
  // The page looks the dialog up by export name in this module, so the global must point to the
  // library before the page opens. The old value is put back at the end.
  g_hInstance = library;
  OpenSingle(104, Prc_DocWOProc);
  bool shown = false;
  // Run is not used here, because the page itself has to open the dialog; the hook just plays the
  // user.
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, kList)) return;
    shown = true;
    plat::ui::Click(GetDlgItem(m.hwnd, kNew));
    plat::ui::Pump();
    plat::ui::Type(GetDlgItem(m.hwnd, kName), u"Ours");
    plat::ui::Type(GetDlgItem(m.hwnd, kText), u"OURS");
    plat::ui::Click(GetDlgItem(m.hwnd, IDOK));
  });
  // The click returns after the modal dialog has closed, so `shown` and the settings are final
  // from here on.
  Click(1255);
  plat::ui::OnModal({});
  EXPECT_TRUE(shown);
  HWND list = Ctl(1280);
  // Two public rows, one private and the new one make 4, which puts Ours at index 3.
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
  WCHAR text[40] = {};
  SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"Ours");
  EXPECT_EQ(TextOf(s().WmkInfo), u"OURS") << "the new watermark is the chosen one";
  EXPECT_EQ(+s().wWmkListPos, 3);
  // The sheet is destroyed while the library is still loaded, as its page runs with that module as
  // its instance. The handle is nulled so that later cleanup does not see a dead window.
  DestroyWindow(sheet);
  sheet = nullptr;
  g_hInstance = saved;
  FreeLibrary(library);
}

}  // namespace
