// The cover-sheet dialog as the FAX page and the send-to dialog open it
// (its export), driven through the modal hook as a user drives it: the
// tab pages edit the record, their checks refuse bad values, the sets are
// saved, chosen, detached and edited, the preview takes the image position
// by dragging, and OK alone hands the record back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dproc.h"
#include "fax/cover_sheet.h"
#include "fax/fax_page.h"
#include "fax/font_substitution.h"
#include "fax_cover_record.h"
#include "fax_job.h"
#include "oemdev.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "store/temp_store.h"

namespace {

using namespace faxjob::cover;
constexpr char16_t kPrinter[] = u"Desk", kDriver[] = u"Test Fax";
constexpr int kTab = 1956, kSetList = 1952, kSave = 1953, kEdit = 1954, kPreview = 1235, kSubjectOn = 1964,
              kSubject = 1965, kPagesOn = 1970, kPages = 1971, kImageOn = 2007, kFile = 2009, kZoomOn = 2011,
              kZoom = 2012, kX = 2017, kY = 2021, kSetName = 2033, kSetsList = 2031, kDelete = 1910;

class CoverSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    plat::ui::ClearMessageBoxes();
    faxcover::DefaultRecord(record_.data(), GetFcsRecipientStandard());
    settings_.assign(sizeof(OEMDEV), 0);
  }
  void TearDown() override { plat::ui::OnModal({}); }

  // Runs the dialog; `script` gets the cover-sheet dialog, `other` the set
  // dialogs; message boxes answer `box`.
  INT32 Run(std::function<void(HWND)> script, std::function<void(HWND)> other = {}, int box = IDOK,
            BOOL editable = TRUE) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) {
        m.result = box;
        return;
      }
      if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) return;
      if (GetDlgItem(m.hwnd, kTab)) script(m.hwnd);
      else if (other) other(m.hwnd);
    });
    const INT32 r = FaxCoverSheet_PopupDialog(nullptr, kPrinter, kDriver, editable, record_.data(), settings_.data(),
                                              0, nullptr, nullptr);
    plat::ui::OnModal({});
    return r;
  }
  // The page in front and a control of it.
  static HWND Page(HWND d) {
    TCITEMW item{};
    item.mask = TCIF_PARAM;
    HWND tab = GetDlgItem(d, kTab);
    SendMessageW(tab, TCM_GETITEMW, WPARAM(SendMessageW(tab, TCM_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<HWND>(item.lParam);
  }
  static HWND In(HWND d, int id) { return GetDlgItem(Page(d), id); }
  static int Tab(HWND d) { return int(SendMessageW(GetDlgItem(d, kTab), TCM_GETCURSEL, 0, 0)); }
  static std::u16string Text(HWND w) {
    WCHAR t[300] = {};
    GetWindowTextW(w, t, 300);
    return t;
  }
  static std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (const auto& m : plat::ui::MessageBoxes()) texts.push_back(m.text);
    return texts;
  }
  std::u16string Field(DWORD at, size_t units) const { return fcs::FieldText(record_.data() + at, units); }
  INT16 Int16(DWORD at) const {
    INT16 v;
    std::memcpy(&v, record_.data() + at, 2);
    return v;
  }
  std::string Bitmap(const std::string& name, const std::string& bytes) {
    const std::string path = store_.dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A 2 x 2 picture of 24 bits.
  static std::string SmallBmp() {
    std::string b(14 + 40 + 16, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4), put(18, 2, 4), put(22, 2, 4), put(26, 1, 2), put(28, 24, 2);
    return b;
  }

  plat::testing::TempStore store_;
  std::vector<BYTE> record_ = std::vector<BYTE>(kCoverRecordSize, 0);
  std::vector<BYTE> settings_;
};

// OK hands the edited record back; Cancel keeps the caller's record. The
// pages fill from the record and write each change into it.
TEST_F(CoverSheet, OkHandsTheEditedRecordBackAndCancelKeepsIt) {
  for (const int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button);
    faxcover::DefaultRecord(record_.data(), GetFcsRecipientStandard());
    std::u16string shownSubjectOn;
    const INT32 r = Run([&](HWND d) {
      shownSubjectOn = IsDlgButtonChecked(Page(d), kSubjectOn) ? u"on" : u"off";
      plat::ui::Type(In(d, kSubject), u"Delivery");
      plat::ui::Click(In(d, kPagesOn));
      plat::ui::Type(In(d, kPages), u"3");
      plat::ui::ClickTab(GetDlgItem(d, kTab), 2);  // Sender
      plat::ui::Click(In(d, 1989));
      plat::ui::Type(In(d, 1990), u"Front desk");
      plat::ui::Click(GetDlgItem(d, button));
    });
    EXPECT_EQ(shownSubjectOn, u"on");
    if (button == IDCANCEL) {
      EXPECT_EQ(r, 2);
      EXPECT_EQ(Field(kCoverBasic + kBasicSubject, 65), u"");
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Field(kCoverBasic + kBasicSubject, 65), u"Delivery");
    EXPECT_EQ(record_[kCoverBasic + kBasicTotalOn], 1);
    EXPECT_EQ(Int16(kCoverBasic + kBasicTotal), 3);
    EXPECT_EQ(record_[kCoverSender + 2 * kSenderItemSize], 1);
    EXPECT_EQ(Field(kCoverSender + 2 * kSenderItemSize + 2, 81), u"Front desk");
  }
}

// The pages' checks at a tab change or OK: each refusal shows its message,
// keeps the page in front with the focus on the value, and OK does not end
// the dialog; a zoom above 800 is brought to 800.
TEST_F(CoverSheet, BadValuesAreRefusedWithTheirMessages) {
  const std::string missing = store_.dir() + "/missing.bmp";
  const std::string notBm = Bitmap("fake.bmp", std::string(64, 'x'));
  const struct {
    const char* name;
    int tab;
    std::function<void(HWND)> enter;
    std::u16string message;
    int focus;
  } cases[] = {
      {"page count 0", 0, [](HWND d) { plat::ui::Click(In(d, kPagesOn)); plat::ui::Type(In(d, kPages), u"0"); },
       u"The value is outside the range. Enter a page count from 1 to 9999.", kPages},
      {"missing image", 3,
       [&](HWND d) { plat::ui::Click(In(d, kImageOn)); plat::ui::Type(In(d, kFile), std::u16string(missing.begin(), missing.end())); },
       u"The image file " + std::u16string(missing.begin(), missing.end()) + u" cannot be found.", kFile},
      {"not a bitmap", 3,
       [&](HWND d) { plat::ui::Click(In(d, kImageOn)); plat::ui::Type(In(d, kFile), std::u16string(notBm.begin(), notBm.end())); },
       u"The file " + std::u16string(notBm.begin(), notBm.end()) + u" is not a bitmap picture (.BMP or .DIB).", kFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::ClearMessageBoxes();
    int tabAfter = -1, tabAfterOk = -1;
    bool endedByOk = true, focused = false;
    Run([&](HWND d) {
      plat::ui::ClickTab(GetDlgItem(d, kTab), c.tab);
      c.enter(d);
      plat::ui::ClickTab(GetDlgItem(d, kTab), c.tab == 0 ? 1 : 0);
      tabAfter = Tab(d);
      focused = GetFocus() == In(d, c.focus);
      plat::ui::Click(GetDlgItem(d, IDOK));
      endedByOk = plat::ui::DialogEnded(d, nullptr);
      tabAfterOk = Tab(d);
      plat::ui::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(tabAfter, c.tab) << "the tab stays";
    EXPECT_EQ(tabAfterOk, c.tab);
    EXPECT_TRUE(focused);
    EXPECT_FALSE(endedByOk);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0], c.message);
  }
  // A zoom of 900: the message, and 800 in the edit and the record.
  const std::string good = Bitmap("good.bmp", SmallBmp());
  plat::ui::ClearMessageBoxes();
  std::u16string zoomShown;
  Run([&](HWND d) {
    plat::ui::ClickTab(GetDlgItem(d, kTab), 3);
    plat::ui::Click(In(d, kImageOn));
    plat::ui::Type(In(d, kFile), std::u16string(good.begin(), good.end()));
    plat::ui::Click(In(d, kZoomOn));
    plat::ui::Type(In(d, kZoom), u"900");
    plat::ui::Click(GetDlgItem(d, IDOK));
    zoomShown = Text(In(d, kZoom));
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(zoomShown, u"800");
  EXPECT_EQ(Int16(kCoverImage + 524), 800);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"The value is outside the range. Enter a zoom from 50 to 800 %.");
}

// Sets: Save stores the parts under a name (an exact duplicate is refused,
// another case is not); the record then names the set and Save is off;
// changing the subject detaches the record, changing the recipient part
// does not; choosing a set copies its parts; Cancel after Save keeps the
// stored set.
TEST_F(CoverSheet, SetsAreSavedChosenAndDetached) {
  // The Save dialog: "Office", or "office" when "Office" is refused.
  auto saveOffice = [](HWND save) {
    plat::ui::Type(GetDlgItem(save, kSetName), u"Office");
    plat::ui::Click(GetDlgItem(save, IDOK));
    if (plat::ui::DialogEnded(save, nullptr)) return;
    plat::ui::Type(GetDlgItem(save, kSetName), u"office");
    plat::ui::Click(GetDlgItem(save, IDOK));
  };
  bool saveOffAfter = false, detachedBySubject = false, keptByRecipient = false;
  std::u16string selectorAfterSubject;
  const INT32 r = Run(
      [&](HWND d) {
        plat::ui::Type(In(d, kSubject), u"Monthly report");
        plat::ui::Click(GetDlgItem(d, kSave));  // "Office" (refused: exists) then "office"
        saveOffAfter = !IsWindowEnabled(GetDlgItem(d, kSave));
        plat::ui::ClickTab(GetDlgItem(d, kTab), 1);
        plat::ui::Click(In(d, 1980));  // the Recipient part: still the set
        keptByRecipient = !IsWindowEnabled(GetDlgItem(d, kSave));
        plat::ui::ClickTab(GetDlgItem(d, kTab), 0);
        plat::ui::Type(In(d, kSubject), u"Other");
        detachedBySubject = IsWindowEnabled(GetDlgItem(d, kSave));
        selectorAfterSubject = Text(GetDlgItem(d, kSetList));
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
      },
      saveOffice);
  EXPECT_EQ(r, 2);
  EXPECT_TRUE(saveOffAfter);
  auto sets = fcs::ReadCoverSheetSets(kPrinter, kDriver);
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->entries.size(), 1u) << "Save stores at once, Cancel keeps it";
  EXPECT_EQ(std::u16string(sets->entries[0].name), u"Office");
  EXPECT_TRUE(keptByRecipient);
  EXPECT_TRUE(detachedBySubject);
  EXPECT_EQ(selectorAfterSubject, u"<Untitled>");

  // Saving "Office" again is refused; "office" is another name.
  plat::ui::ClearMessageBoxes();
  Run(
      [&](HWND d) {
        plat::ui::Click(GetDlgItem(d, kSave));
        saveOffAfter = !IsWindowEnabled(GetDlgItem(d, kSave));
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      saveOffice);
  EXPECT_TRUE(saveOffAfter);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"This name is already used. Enter another name than \"Office\"."}));
  EXPECT_EQ(Field(0, 21), u"office") << "the record names its set";
  sets = fcs::ReadCoverSheetSets(kPrinter, kDriver);
  ASSERT_EQ(sets->entries.size(), 2u);

  // Choosing "Office" copies its subject; the record names it.
  Run([&](HWND d) {
    plat::ui::Pick(GetDlgItem(d, kSetList), 0);
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(Field(0, 21), u"Office");
  EXPECT_EQ(Field(kCoverBasic + kBasicSubject, 65), u"Monthly report");
}

// A record naming a stored set whose Sender part differs opens untitled
// with Save on, and OK keeps its set name.
TEST_F(CoverSheet, ARecordThatDiffersFromItsSetOpensUntitled) {
  fcs::CoverSheetSets sets;
  sets.entries.push_back(fcs::MakeSetEntry(u"Office", record_.data()));
  ASSERT_TRUE(fcs::WriteCoverSheetSets(kPrinter, kDriver, sets));
  fcs::StoreFieldText(record_.data(), 21, u"Office");
  record_[kCoverSender] = 1;
  std::u16string shown;
  bool saveOn = false;
  EXPECT_EQ(Run([&](HWND d) {
              shown = Text(GetDlgItem(d, kSetList));
              saveOn = IsWindowEnabled(GetDlgItem(d, kSave));
              plat::ui::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(shown, u"<Untitled>");
  EXPECT_TRUE(saveOn);
  EXPECT_EQ(Field(0, 21), u"Office");
}

// The Edit dialog renames, moves and deletes; deleting the last item
// selects the new last one; OK writes the list in its new order.
TEST_F(CoverSheet, EditRenamesMovesAndDeletes) {
  fcs::CoverSheetSets sets;
  for (const char16_t* n : {u"A", u"B", u"C"}) sets.entries.push_back(fcs::MakeSetEntry(n, record_.data()));
  ASSERT_TRUE(fcs::WriteCoverSheetSets(kPrinter, kDriver, sets));
  int selectedAfterDelete = -1;
  bool listOffWhileEmpty = false;
  Run(
      [&](HWND d) {
        plat::ui::Click(GetDlgItem(d, kEdit));
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      [&](HWND edit) {
        HWND list = GetDlgItem(edit, kSetsList);
        plat::ui::Pick(list, 2);  // C
        plat::ui::Click(GetDlgItem(edit, kDelete));
        selectedAfterDelete = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
        plat::ui::Type(GetDlgItem(edit, kSetName), u"");
        listOffWhileEmpty = !IsWindowEnabled(list) && !IsWindowEnabled(GetDlgItem(edit, IDOK));
        plat::ui::Type(GetDlgItem(edit, kSetName), u"Beta");
        plat::ui::Click(GetDlgItem(edit, 1908));  // Up
        plat::ui::Click(GetDlgItem(edit, IDOK));
      },
      IDYES);
  EXPECT_EQ(selectedAfterDelete, 1);
  EXPECT_TRUE(listOffWhileEmpty);
  auto stored = fcs::ReadCoverSheetSets(kPrinter, kDriver);
  ASSERT_EQ(stored->entries.size(), 2u);
  EXPECT_EQ(std::u16string(stored->entries[0].name), u"Beta");
  EXPECT_EQ(std::u16string(stored->entries[1].name), u"A");
}

// The stored sets: a short part fills the start of a zeroed part, a
// missing or too long one is the built-in part; a count past any sensible
// list is not followed; the 101st set's values are numbered 100; a rewrite
// with fewer sets removes the values behind them.
TEST_F(CoverSheet, StoredSetsReadBackAndDamagedValuesFallBack) {
  fcs::CoverSheetSets sets;
  for (int i = 0; i < 101; ++i) {
    std::u16string name = u"Set";
    for (char c : std::to_string(i)) name += char16_t(c);
    sets.entries.push_back(fcs::MakeSetEntry(name, record_.data()));
  }
  ASSERT_TRUE(fcs::WriteCoverSheetSets(kPrinter, kDriver, sets));
  const std::u16string path = FaxCoverKeyPath(kPrinter, kDriver) + u"\\CoverSheetSet";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Name100", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u) << "six characters, no terminator";
  const BYTE shortBasic[4] = {2, 0, u'H', 0};
  ASSERT_EQ(RegSetValueExW(key, u"Basic00", 0, REG_BINARY, shortBasic, 4), ERROR_SUCCESS);
  std::vector<BYTE> longSender(2000, 7);
  ASSERT_EQ(RegSetValueExW(key, u"Sender00", 0, REG_BINARY, longSender.data(), DWORD(longSender.size())), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"Image01"), ERROR_SUCCESS);
  auto read = fcs::ReadCoverSheetSets(kPrinter, kDriver);
  ASSERT_EQ(read->entries.size(), 101u);
  EXPECT_EQ(read->entries[0].basic[0], 2);
  EXPECT_EQ(fcs::FieldText(read->entries[0].basic + 2, 65), u"H");
  EXPECT_EQ(read->entries[0].basic[kBasicTotal], 0) << "the rest of a short part is zero";
  EXPECT_EQ(std::memcmp(read->entries[0].sender, record_.data() + kCoverSender, kCoverSenderSize), 0);
  EXPECT_EQ(read->entries[1].image[524], 100) << "the built-in zoom";
  // A damaged count.
  const DWORD huge = 0x7FFFFFFF;
  ASSERT_EQ(RegSetValueExW(key, u"OrderNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&huge), 4), ERROR_SUCCESS);
  read = fcs::ReadCoverSheetSets(kPrinter, kDriver);
  EXPECT_LE(read->entries.size(), 1000u);
  // Fewer sets.
  sets.entries.resize(2);
  ASSERT_TRUE(fcs::WriteCoverSheetSets(kPrinter, kDriver, sets));
  EXPECT_NE(RegQueryValueExW(key, u"Name02", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(fcs::ReadCoverSheetSets(kPrinter, kDriver)->entries.size(), 2u);
  RegCloseKey(key);
}

// A sheet that may not be changed: every editing control is off, OK
// returns the record as loaded.
TEST_F(CoverSheet, AShownOnlySheetDisablesEditing) {
  bool anyOn = false;
  const INT32 r = Run(
      [&](HWND d) {
        for (int id : {kSetList, kSave, kEdit, 1960, 1961}) anyOn = anyOn || IsWindowEnabled(GetDlgItem(d, id));
        for (int id : {kSubjectOn, kSubject, 1963, 1032}) anyOn = anyOn || IsWindowEnabled(In(d, id));
        plat::ui::Click(GetDlgItem(d, IDOK));
      },
      {}, IDOK, FALSE);
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(anyOn);
}

// Dragging in the preview sets the image position: the press inside the
// page starts it, the release far right or above is kept at 100 and 1; a
// press outside the page starts nothing; the Image page shows the values.
TEST_F(CoverSheet, DraggingInThePreviewMovesTheImage) {
  const std::string good = Bitmap("good.bmp", SmallBmp());
  std::u16string shownX, shownY;
  bool pressOutsideIgnored = false;
  Run([&](HWND d) {
    plat::ui::ClickTab(GetDlgItem(d, kTab), 3);
    plat::ui::Click(In(d, kImageOn));
    plat::ui::Type(In(d, kFile), std::u16string(good.begin(), good.end()));
    SetFocus(GetDlgItem(d, kTab));  // the file edit is left: the picture is taken
    RECT c{};
    GetWindowRect(GetDlgItem(d, kPreview), &c);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&c), 2);
    auto at = [&](int x, int y) { return MAKELPARAM(x, y); };
    // The corner of the control is outside the page.
    SendMessageW(d, WM_LBUTTONDOWN, MK_LBUTTON, at(c.left + 2, c.top + 2));
    pressOutsideIgnored = GetCapture() != d;
    const int midX = (c.left + c.right) / 2, midY = (c.top + c.bottom) / 2;
    SendMessageW(d, WM_LBUTTONDOWN, MK_LBUTTON, at(midX, midY));
    SendMessageW(d, WM_MOUSEMOVE, MK_LBUTTON, at(midX + 5, midY));
    SendMessageW(d, WM_LBUTTONUP, 0, at(c.right + 300, c.top - 300));
    shownX = Text(In(d, kX));
    shownY = Text(In(d, kY));
    plat::ui::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(pressOutsideIgnored);
  EXPECT_EQ(Int16(kCoverImage + 526), 100);
  EXPECT_EQ(Int16(kCoverImage + 528), 1);
  EXPECT_EQ(shownX, u"100");
  EXPECT_EQ(shownY, u"1");
}

}  // namespace
