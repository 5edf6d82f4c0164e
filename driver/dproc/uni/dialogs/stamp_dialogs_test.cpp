// The stamp dialogs of the Stamp page (distribution number, numbering,
// header and footer, date and page number, copy security), opened as the page opens them and driven as a user drives them, with the
// sample model's lists, limits and messages.
#include "dialogs/stamp_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/stamp_lists.h"
#include "files/credential_store.h"
#include "model/library_state.h"
#include "model/option_texts.h"
#include "model/text_box_limits.h"
#include "core/text.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"

namespace {

using page_test::PageSheet;

class StampDialogs : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  ModelTable savedModel{};

  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    savedModel = *g_pModelTable;
  }
  void TearDown() override {
    *g_pModelTable = savedModel;
    PageSheet::TearDown();
  }
  BYTE* Ui() { return doc.data() + sheet::kDocUiState; }

  // Opens a dialog as the page's button does; the script runs inside it and
  // message boxes take their default answer.
  INT32 Run(INT32 templateId, DLGPROC proc, std::function<void(HWND)> script) {
    plat::ui::OnModal([script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && script) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }

  // Opens the library's Stamp page and clicks its button; the dialog runs
  // the script. The page finds the dialog by its export name in the
  // library; the program names the device reported go back to the model's
  // afterwards.
  void RunFromStampPage(int button, std::function<void(HWND)> script) {
    HMODULE library = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(library, nullptr);
    auto page = reinterpret_cast<DLGPROC>(GetProcAddress(library, "Prc_DocWOProc"));
    auto apply = reinterpret_cast<decltype(&ApplyDeviceHeaderFooters)>(GetProcAddress(library, "ApplyDeviceHeaderFooters"));
    ASSERT_TRUE(page && apply);
    const HINSTANCE saved = g_hInstance;
    g_hInstance = library;
    OpenSingle(104, page);
    EXPECT_TRUE(IsWindowEnabled(Ctl(button))) << "the Stamp page offers button " << button;
    bool shown = false;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::Dialog) return;
      shown = true;
      script(m.hwnd);
    });
    Click(button);
    plat::ui::OnModal({});
    EXPECT_TRUE(shown);
    DestroyWindow(sheet);
    sheet = nullptr;
    std::vector<BYTE> fetched(Ui() + sheet::kUiDeviceHeaderFooterValid, Ui() + sheet::kUiDeviceHeaderFooter + 4);
    std::memset(Ui() + sheet::kUiDeviceHeaderFooterValid, 0, fetched.size());
    Ui()[sheet::kUiDeviceHeaderFooterValid] = 1;
    apply(nullptr, &psp);
    std::memcpy(Ui() + sheet::kUiDeviceHeaderFooterValid, fetched.data(), fetched.size());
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
  static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }
  static bool Ended(HWND d) {
    INT_PTR r = 0;
    return plat::ui::DialogEnded(d, &r);
  }
  static int Focus() { return GetDlgCtrlID(GetFocus()); }
  static std::u16string LastMessage() {
    const auto boxes = plat::ui::MessageBoxes();
    return boxes.empty() ? u"" : boxes.back().text;
  }
  // Picks the entry whose row carries the key; false when none does.
  static bool PickKey(HWND d, int id, const char* key) {
    HWND combo = GetDlgItem(d, id);
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
      if (o && std::string(o->szKey) == key) {
        plat::ui::Pick(combo, int(i));
        return true;
      }
    }
    return false;
  }
  // The text of a cell of a list view.
  static std::u16string Cell(HWND d, int id, int row, int column) {
    WCHAR t[200] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = t;
    item.cchTextMax = 200;
    SendDlgItemMessageW(d, id, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return t;
  }
  static std::u16string ItemText(HWND d, int id, int index) {
    WCHAR t[64] = {};
    SendDlgItemMessageW(d, id, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(t));
    return t;
  }
  // A program list item as it is drawn: "*" before a name the device gave.
  static std::u16string ProgramText(HWND d, int index) {
    const auto* o = reinterpret_cast<const FeatureOption145*>(SendDlgItemMessageW(d, 2244, CB_GETITEMDATA, WPARAM(index), 0));
    return (o && o->bMarked ? u"*" : u"") + ItemText(d, 2244, index);
  }
  static std::u16string SelectedText(HWND d, int id) {
    HWND combo = GetDlgItem(d, id);
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return {};
    WCHAR t[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(t));
    return t;
  }
};

// --- Distribution number ---

// The opener's selector chooses the pair of fields; the preview shows eight
// digits or as many as the number needs, and the other pair stays as it was.
TEST_F(StampDialogs, DistributionNumberEditsTheOpenersPair) {
  struct Case {
    BYTE target;
    bool fixed;
    std::u16string typed, preview;
  } cases[] = {
      {stamp_dialogs::kStartNumberOfPrintItems, true, u"123", u"00000123"},
      {stamp_dialogs::kStartNumberOfPrintItems, false, u"123", u"123"},
      {stamp_dialogs::kStartNumberOfHeaderFooter, true, u"99999999", u"99999999"},
      {stamp_dialogs::kStartNumberOfHeaderFooter, false, u"7", u"7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + (c.fixed ? " fixed" : " as needed"));
    Ui()[sheet::kUiStartNumberTarget] = c.target;
    s().dwStartNumber = 5, s().bDigit = 0x100;
    s().dwHFE_StartNumber = 6, s().bHFE_Digit = 1;
    std::u16string preview;
    EXPECT_EQ(Run(183, ShareNumberDlgProc,
                  [&](HWND d) {
                    TypeIn(d, 2109, c.typed);
                    Press(d, c.fixed ? 2167 : 2168);
                    preview = Get(d, 2169);
                    Press(d, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(preview, c.preview);
    const bool items = c.target == stamp_dialogs::kStartNumberOfPrintItems;
    EXPECT_EQ(items ? s().dwStartNumber : s().dwHFE_StartNumber, std::stoi(std::string(c.typed.begin(), c.typed.end())));
    EXPECT_EQ(items ? s().bDigit : INT32(s().bHFE_Digit), c.fixed ? 0 : 1) << "the whole flag is 0 or 1";
    EXPECT_EQ(items ? s().dwHFE_StartNumber : s().dwStartNumber, items ? 6 : 5);
  }
}

// Typing 0 or letters stores nothing and the preview keeps the number; OK
// then stays with the focus on the number, without a message. Cancel puts
// back what typing stored.
TEST_F(StampDialogs, DistributionNumberOutOfRangeIsNeverStored) {
  Ui()[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfHeaderFooter;
  s().dwHFE_StartNumber = 7, s().bHFE_Digit = 0;
  std::u16string first, afterZero, afterLetters, typedText;
  bool open = false;
  int focus = 0;
  EXPECT_EQ(Run(183, ShareNumberDlgProc,
                [&](HWND d) {
                  first = Get(d, 2169);
                  TypeIn(d, 2109, u"0");
                  afterZero = Get(d, 2169);
                  Press(d, IDOK);
                  open = !Ended(d);
                  focus = Focus();
                  TypeIn(d, 2109, u"12a");
                  typedText = Get(d, 2109);
                  afterLetters = Get(d, 2169);
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(first, u"00000007");
  EXPECT_EQ(afterZero, u"00000007");
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 2109);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  EXPECT_EQ(typedText, u"12");
  EXPECT_EQ(afterLetters, u"00000012");
  EXPECT_EQ(s().dwHFE_StartNumber, 7) << "Cancel puts back the number typing stored";
}

// Default copies only the chosen pair from the default settings.
TEST_F(StampDialogs, DistributionNumberDefaultTakesOnlyItsPair) {
  Ui()[sheet::kUiStartNumberTarget] = stamp_dialogs::kStartNumberOfHeaderFooter;
  s().dwHFE_StartNumber = 42, s().bHFE_Digit = 0;
  s().dwStartNumber = 43, s().bDigit = 1;
  std::u16string preview;
  Run(183, ShareNumberDlgProc, [&](HWND d) {
    Press(d, 1032);
    preview = Get(d, 2169);
    Press(d, IDOK);
  });
  const OEMDEV& def = *GetSheetDefaultDocSettings(&psp);
  EXPECT_EQ(s().dwHFE_StartNumber, def.dwHFE_StartNumber);
  EXPECT_EQ(s().bHFE_Digit, def.bHFE_Digit);
  EXPECT_EQ(preview, u"1") << "the sample default: 1, as many digits as needed";
  EXPECT_EQ(s().dwStartNumber, 43);
  EXPECT_EQ(s().bDigit, 1);
}

// --- Numbering ---

// The sample model's range 1 to 9999: four characters at most, the range
// label from the model's format; a choice of each list is stored at once and
// the start number at OK.
TEST_F(StampDialogs, NumberingStoresItsChoicesAndStartNumber) {
  s().nNumberingType = 0, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 1;
  std::u16string range;
  LRESULT limit = 0;
  bool picked = true;
  EXPECT_EQ(Run(193, NumberingDlgProc,
                [&](HWND d) {
                  range = Get(d, 1716);
                  limit = SendDlgItemMessageW(d, 1714, EM_GETLIMITTEXT, 0, 0);
                  picked &= PickKey(d, 1706, "NME_Type_WM");
                  picked &= PickKey(d, 1708, "NME_PTP_1stPageOnly");
                  picked &= PickKey(d, 1039, "NME_Color_Blue");
                  TypeIn(d, 1714, u"250");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_TRUE(picked);
  EXPECT_EQ(range, u"(1-9999)");
  EXPECT_EQ(limit, 4);
  EXPECT_EQ(+s().nNumberingType, 1);
  EXPECT_EQ(+s().nNumberingMode, 1);
  EXPECT_EQ(+s().nNumberingColor, 2);
  EXPECT_EQ(+s().nNumberingStartNum, 250);
}

// A start number outside the range (or none) is refused at OK with the
// model's message and its limits; Cancel leaves every field as it was.
TEST_F(StampDialogs, NumberingRefusesAStartNumberOutOfRange) {
  s().nNumberingType = 0, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 3;
  for (const std::u16string typed : {u"0", u"", u"00"}) {
    SCOPED_TRACE(std::string(typed.begin(), typed.end()));
    plat::ui::ClearMessageBoxes();
    bool open = false;
    int focus = 0;
    std::u16string text;
    EXPECT_EQ(Run(193, NumberingDlgProc,
                  [&](HWND d) {
                    PickKey(d, 1039, "NME_Color_Red");
                    TypeIn(d, 1714, u"9x");
                    text = Get(d, 1714);
                    TypeIn(d, 1714, typed);
                    Press(d, IDOK);
                    open = !Ended(d);
                    focus = Focus();
                    Press(d, IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, 1714);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);
    EXPECT_NE(LastMessage().find(u"Enter a value from 1 to 9999."), std::u16string::npos) << plat::Utf16ToUtf8(LastMessage());
    EXPECT_EQ(text, u"9") << "only the digits stay";
    EXPECT_EQ(+s().nNumberingColor, 0) << "Cancel puts back the colour chosen meanwhile";
    EXPECT_EQ(+s().nNumberingStartNum, 3);
  }
}

// Without the model's type switch the type controls are hidden, yet OK still
// needs a type row that matches the settings; a colour switch that is off
// hides the colour. A stored type no row carries stops OK at that list.
TEST_F(StampDialogs, NumberingHiddenListsStillNeedAChoice) {
  g_pModelTable->bNumberDlgType = 0;
  g_pModelTable->bNumberDlgColor = 0;
  s().nNumberingType = 9, s().nNumberingMode = 0, s().nNumberingColor = 0, s().nNumberingStartNum = 3;
  bool typeShown = true, colourShown = true, open = false;
  int focus = 0;
  Run(193, NumberingDlgProc, [&](HWND d) {
    typeShown = Shown(d, 1706) || Shown(d, 1705);
    colourShown = Shown(d, 1039) || Shown(d, 1717);
    Press(d, IDOK);
    open = !Ended(d);
    focus = Focus();
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(typeShown);
  EXPECT_FALSE(colourShown);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 1706);
  EXPECT_EQ(+s().nNumberingType, 9);
}

// --- Header and footer ---

// One program of the device's header and footer list (UTF-8 texts; a status
// is "On" when the item prints).
struct DeviceProgram {
  bool on = true;
  std::string name, date = "Date1", time, header, footer;
  bool headerItems[4] = {}, footerItems[4] = {};  // user name, date/time, serial, job
};
void PutText(BYTE* at, size_t bytes, const std::string& text) {
  std::memcpy(at, text.data(), std::min(bytes, text.size()));
}
std::vector<BYTE> DeviceHeaderFooters(INT32 count, const std::vector<DeviceProgram>& programs) {
  std::vector<BYTE> list(4 + 20 * 1000, 0);
  std::memcpy(list.data(), &count, 4);
  for (size_t i = 0; i < programs.size() && i < 20; ++i) {
    BYTE* e = list.data() + 4 + 1000 * i;
    const DeviceProgram& p = programs[i];
    PutText(e, 34, p.on ? "On" : "Off");
    PutText(e + 34, 326, p.name);
    PutText(e + 360, 32, p.date);
    PutText(e + 392, 32, p.time);
    PutText(e + 424, 160, p.header);
    PutText(e + 712, 160, p.footer);
    for (int k = 0; k < 4; ++k) {
      PutText(e + 584 + 32 * k, 32, p.headerItems[k] ? "On" : "Off");
      PutText(e + 872 + 32 * k, 32, p.footerItems[k] ? "On" : "Off");
    }
  }
  return list;
}

class HeaderFooter : public StampDialogs {
 protected:
  void SetUp() override {
    StampDialogs::SetUp();
    s().bHeadFooter = 1;
  }
  // The list the sheet's device talk fetched.
  void Fetched(const std::vector<BYTE>& list) {
    std::memcpy(Ui() + sheet::kUiDeviceHeaderFooter, list.data(), list.size());
    const INT32 one = 1;
    std::memcpy(Ui() + sheet::kUiDeviceHeaderFooterValid, &one, 4);
  }
  // The header and footer column of each detail row.
  static std::vector<std::pair<std::u16string, std::u16string>> Detail(HWND d) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (int r = 0; r < 5; ++r) rows.emplace_back(Cell(d, 2245, r, 1), Cell(d, 2245, r, 2));
    return rows;
  }
};

// Before the device reported its programs every detail cell reads Unknown;
// the start number shows eight digits unless the flag says otherwise.
TEST_F(HeaderFooter, BeforeAnyReportTheDetailIsUnknown) {
  s().bHeadFooter = 1;
  s().dwHFE_StartNumber = 7, s().bHFE_Digit = 0;
  std::vector<std::pair<std::u16string, std::u16string>> detail;
  std::u16string start, rowTitle, firstProgram;
  RunFromStampPage(1162, [&](HWND d) {
    detail = Detail(d);
    rowTitle = Cell(d, 2245, 4, 0);
    start = Get(d, 2250);
    firstProgram = ProgramText(d, 0);
    Press(d, IDCANCEL);
  });
  ASSERT_EQ(detail.size(), 5u);
  for (const auto& [header, footer] : detail) {
    EXPECT_EQ(header, u"Unknown");
    EXPECT_EQ(footer, u"Unknown");
  }
  EXPECT_EQ(rowTitle, u"User name");
  EXPECT_EQ(start, u"00000007");
  EXPECT_EQ(firstProgram, u"1");
}

// Three programs of which the second is not in use: the first and third
// rows carry the device's names with "*", the second the model's text; the
// chosen program's cells show its texts and items; the date and time come
// from the model's format rows (Date3 is the row of value 2, Time2 the row
// of value 2); the second program shows Off everywhere.
TEST_F(HeaderFooter, TheDevicesProgramsNameTheRowsAndFillTheDetail) {
  DeviceProgram first{true, "Monthly report", "Date3", "Time2", "Draft <b> & (c)", "Page footer", {}, {}};
  first.headerItems[1] = first.headerItems[3] = true;
  first.footerItems[0] = true;
  DeviceProgram second{false, "Old", "Date1", "", "x", "y", {}, {}};
  DeviceProgram third{true, "Third", "Date9", "Time7", "", "", {}, {}};
  Fetched(DeviceHeaderFooters(3, {first, second, third}));
  s().bHeadFooter = 1;
  s().nHFE_DevSetting = 1;
  std::vector<std::u16string> names;
  std::vector<std::pair<std::u16string, std::u16string>> chosen, off, bad;
  RunFromStampPage(1162, [&](HWND d) {
    for (int i = 0; i < 4; ++i) names.push_back(ProgramText(d, i));
    chosen = Detail(d);
    plat::ui::Pick(GetDlgItem(d, 2244), 1);
    off = Detail(d);
    plat::ui::Pick(GetDlgItem(d, 2244), 2);
    bad = Detail(d);
    Press(d, IDOK);
  });
  EXPECT_EQ(names, (std::vector<std::u16string>{u"*Monthly report", u"2", u"*Third", u"4"}));
  ASSERT_EQ(chosen.size(), 5u);
  EXPECT_EQ(chosen[0], std::make_pair(std::u16string(u"Draft <b> & (c)"), std::u16string(u"Page footer")));
  EXPECT_EQ(chosen[1].first, u"12/18/26 14:45") << "date row of value 2 and time row of value 2";
  EXPECT_EQ(chosen[1].second, u"Off");
  EXPECT_EQ(chosen[2], std::make_pair(std::u16string(u"Off"), std::u16string(u"Off")));
  EXPECT_EQ(chosen[3], std::make_pair(std::u16string(u"On"), std::u16string(u"Off")));
  EXPECT_EQ(chosen[4], std::make_pair(std::u16string(u"Off"), std::u16string(u"On")));
  for (const auto& [header, footer] : off) {
    EXPECT_EQ(header, u"Off");
    EXPECT_EQ(footer, u"Off");
  }
  EXPECT_EQ(bad[1].first, u"Off") << "the date/time item is off";
  EXPECT_EQ(+s().nHFE_DevSetting, 3);
}

// A fetch that found no program: the rows keep the model's texts and every
// cell is empty. Hostile lists (a count past the record, names that fill
// their whole field without an end mark, text that is not UTF-8) name at
// most the twenty rows, each within its 47 characters.
TEST_F(HeaderFooter, EmptyAndHostileReportsStayWithinTheList) {
  DeviceProgram ignored;
  ignored.name = "Ignored";
  Fetched(DeviceHeaderFooters(0, {ignored}));
  std::vector<std::pair<std::u16string, std::u16string>> detail;
  std::u16string name;
  RunFromStampPage(1162, [&](HWND d) {
    detail = Detail(d);
    name = ProgramText(d, 0);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(name, u"1");
  for (const auto& [header, footer] : detail) EXPECT_TRUE(header.empty() && footer.empty());

  std::vector<DeviceProgram> many(20);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].name = std::string(400, char('a' + i));
    many[i].header = std::string(400, 'h');
  }
  many[1].name = "\xff\xfe broken";
  for (INT32 count : {1000, -5, 20}) {
    SCOPED_TRACE(count);
    Fetched(DeviceHeaderFooters(count, many));
    std::vector<std::u16string> names;
    std::u16string header;
    RunFromStampPage(1162, [&](HWND d) {
      for (int i = 0; i < 20; ++i) names.push_back(ProgramText(d, i));
      header = Cell(d, 2245, 0, 1);
      Press(d, IDCANCEL);
    });
    ASSERT_EQ(names.size(), 20u);
    if (count < 0) {
      EXPECT_EQ(names[0], u"1");
      continue;
    }
    EXPECT_EQ(names[0], u"*" + std::u16string(31, u'a')) << "a name keeps its first 31 characters";
    EXPECT_EQ(names[19], u"*" + std::u16string(31, char16_t(u'a' + 19)));
    EXPECT_EQ(names[1].substr(0, 1), u"*");
    EXPECT_LE(names[1].size(), 48u);
    EXPECT_EQ(header, std::u16string(127, u'h')) << "a text keeps its first 127 characters";
  }
}

// Choices are stored at once and kept by OK; the start number button opens
// the distribution number dialog on the header and footer's pair, and the
// number comes back into the dialog. Default takes the defaults of its own
// fields only; Cancel puts back every change.
TEST_F(HeaderFooter, ChoicesStartNumberDefaultAndCancel) {
  s().bHeadFooter = 1;
  s().bHFE_PrintHeader = 0, s().bHFE_PrintFooter = 0, s().nHFE_TextColor = 1, s().nHFE_HeaderPos = 1;
  s().dwHFE_StartNumber = 1, s().bHFE_Digit = 1, s().dwStartNumber = 9;
  std::u16string start;
  bool positionsShown = false;
  RunFromStampPage(1162, [&](HWND d) {
    if (GetDlgItem(d, 2169)) {  // the distribution number dialog
      TypeIn(d, 2109, u"345");
      Press(d, 2167);
      Press(d, IDOK);
      return;
    }
    positionsShown = Shown(d, 2565) && Shown(d, 2567);
    Press(d, 2247);
    PickKey(d, 2255, "HFE_Magenta");
    PickKey(d, 2565, "HFE_HeaderRight");
    Press(d, 2251);
    start = Get(d, 2250);
    Press(d, IDOK);
  });
  EXPECT_TRUE(positionsShown);
  EXPECT_EQ(start, u"00000345");
  EXPECT_EQ(+s().bHFE_PrintHeader, 1);
  EXPECT_EQ(+s().nHFE_TextColor, 6);
  EXPECT_EQ(+s().nHFE_HeaderPos, 3);
  EXPECT_EQ(s().dwHFE_StartNumber, 345);
  EXPECT_EQ(+s().bHFE_Digit, 0);
  EXPECT_EQ(s().dwStartNumber, 9) << "the print items' number is not the header and footer's";

  const OEMDEV before = s();
  RunFromStampPage(1162, [&](HWND d) {
    Press(d, 1032);
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof(OEMDEV)), 0) << "Cancel puts back what Default changed";
  RunFromStampPage(1162, [&](HWND d) {
    Press(d, 1032);
    Press(d, IDOK);
  });
  const OEMDEV& def = *GetSheetDefaultDocSettings(&psp);
  EXPECT_EQ(+s().nHFE_TextColor, +def.nHFE_TextColor);
  EXPECT_EQ(s().dwHFE_StartNumber, def.dwHFE_StartNumber);
  EXPECT_EQ(s().dwStartNumber, 9);
}

// --- Date and page number ---

class DatePage : public StampDialogs {
 protected:
  // The model's form switches, as a model data file sets them.
  void Form(INT32 dialogType, INT32 numberType) {
    g_pModelTable->nDateTimePageDlgType = dialogType;
    g_pModelTable->nPageNumberType = numberType;
    if (dialogType == 2) g_pModelTable->nPNStartPageMax = g_pModelTable->nPNStartNumMax = 9999;
  }
  INT32 RunDialog(std::function<void(HWND)> script) {
    return Run(g_pModelTable->nDateTimePageDlgType == 1 ? 2055 : 191, DateTimePageEditDlgProc, std::move(script));
  }
};

// The full form from the Stamp page's button: the date/time sample follows
// the date/time format dialog, the lists store what was picked, typing
// keeps only the leading digits, and OK keeps it all.
TEST_F(DatePage, FullFormFromTheStampPageStoresTheStamp) {
  auto& p = s().DateTimePageNo;
  p.bDateTime = 1, p.bPageNo = 1;
  s().DPE_DateTime.wDateFormat = 0, s().DPE_DateTime.wTimeFormat = 2, s().DPE_DateTime.bTimeFormat = 0;
  std::u16string sampleBefore, sampleAfter, typed;
  bool picked = true, formatOpened = false;
  RunFromStampPage(2115, [&](HWND d) {
    if (GetDlgItem(d, 2089)) {  // the date/time format dialog
      formatOpened = true;
      Press(d, 2086);
      Press(d, IDOK);
      return;
    }
    sampleBefore = Get(d, 2059);
    Press(d, 2060);
    sampleAfter = Get(d, 2059);
    picked &= PickKey(d, 2238, "DPE_DateTime1stPageOnly");
    picked &= PickKey(d, 2064, "DPE_DateTimeMagenta");
    picked &= PickKey(d, 2066, "DPE_DateTimeBottomRight");
    picked &= PickKey(d, 1051, "DPE_PageNumPrintBCover");
    picked &= PickKey(d, 2080, "DPE_PageNumCyan");
    picked &= PickKey(d, 2082, "DPE_PageNumBottom");
    TypeIn(d, 2240, u"12a");
    typed = Get(d, 2240);
    TypeIn(d, 2241, u"300");
    Press(d, IDOK);
  });
  EXPECT_TRUE(formatOpened);
  EXPECT_TRUE(picked);
  EXPECT_EQ(sampleBefore, u"26/12/18");
  EXPECT_EQ(sampleAfter, u"26/12/18 14:45");
  EXPECT_EQ(typed, u"12");
  EXPECT_EQ(+s().DPE_DateTime.bTimeFormat, 1u);
  EXPECT_EQ(+p.nDT_PagetoPrint, 2);
  EXPECT_EQ(+p.nDT_Color, 6);
  EXPECT_EQ(+p.nDT_Position, 9);
  EXPECT_EQ(+p.nPN_PrintCover, 2);
  EXPECT_EQ(+p.nPN_PrintNumColor, 7);
  EXPECT_EQ(+p.nPN_PrintNumPos, 8);
  EXPECT_EQ(+p.nPN_StartPage, 12);
  EXPECT_EQ(+p.nPN_StartNum, 300);
}

// The start page and start number are checked at OK against the form's
// limits (the short form: 1 to 9999), with the model's messages; a value
// no row carries stops OK at its list without a message; Cancel puts back
// what the dialog stored.
TEST_F(DatePage, OkChecksTheNumbersAndTheLists) {
  struct Case {
    INT32 dialogType;
    std::u16string page, number;
    int focus;
    std::u16string message;
  } cases[] = {
      {1, u"0", u"5", 2240, u"Enter a start page from 1 to 99999."},
      {1, u"5", u"", 2241, u"Enter a start number from 1 to 99999."},
      {2, u"5", u"9999", 1051, u""},  // the stored skip value 7 has no row
      {2, u"5", u"0", 2241, u"Enter a start number from 1 to 9999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.page + u"/" + c.number));
    *g_pModelTable = savedModel;
    Form(c.dialogType, 1);
    plat::ui::ClearMessageBoxes();
    auto& p = s().DateTimePageNo;
    p.bPageNo = 1, p.nPN_StartPage = 3, p.nPN_StartNum = 4, p.nPN_PrintCover = 7;
    LRESULT limit = 0;
    bool open = false;
    int focus = 0;
    EXPECT_EQ(RunDialog([&](HWND d) {
                limit = SendDlgItemMessageW(d, 2241, EM_GETLIMITTEXT, 0, 0);
                TypeIn(d, 2240, c.page);
                TypeIn(d, 2241, c.number);
                Press(d, IDOK);
                open = !Ended(d);
                focus = Focus();
                Press(d, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(limit, c.dialogType == 2 ? 4 : 5);
    if (c.message.empty()) EXPECT_TRUE(plat::ui::MessageBoxes().empty());
    else EXPECT_NE(LastMessage().find(c.message), std::u16string::npos) << plat::Utf16ToUtf8(LastMessage());
    EXPECT_EQ(+p.nPN_StartPage, 3);
    EXPECT_EQ(+p.nPN_StartNum, 4);
  }
}

// Switching page numbering off with an empty start page puts the default
// start page back, and OK goes through.
TEST_F(DatePage, NumberingOffWithAnEmptyStartPageTakesTheDefault) {
  auto& p = s().DateTimePageNo;
  p.bPageNo = 1, p.nPN_StartPage = 40;
  std::u16string shown;
  EXPECT_EQ(RunDialog([&](HWND d) {
              TypeIn(d, 2240, u"");
              Press(d, 2239);
              shown = Get(d, 2240);
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(shown, u"1");
  EXPECT_EQ(+p.bPageNo, 0);
  EXPECT_EQ(+p.nPN_StartPage, +GetSheetDefaultDocSettings(&psp)->DateTimePageNo.nPN_StartPage);
}

// The second page-number type: the start number is edited in the start
// number dialog, the main dialog shows the page number's text, Default
// leaves the start number, and OK does not check it. The start number
// dialog checks the chapter number and its own start number.
TEST_F(DatePage, SecondPageNumberTypeUsesTheStartNumberDialog) {
  Form(1, 2);
  auto& p = s().DateTimePageNo;
  p.bPageNo = 1, p.nPN_StartNum = 1, p.bPN_PageNumFormat = 0, p.nPN_StartNum = 1;
  bool inPlaceShown = true, textShown = false;
  std::u16string text;
  EXPECT_EQ(RunDialog([&](HWND d) {
              inPlaceShown = Shown(d, 2241) || Shown(d, 1606) || Shown(d, 1378) || Shown(d, 1392);
              textShown = Shown(d, 2549) && Shown(d, 2550);
              text = Get(d, 2549);
              p.nPN_StartNum = 0;  // a start number the in-place check would refuse
              Press(d, 1032);
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_FALSE(inPlaceShown);
  EXPECT_TRUE(textShown);
  EXPECT_EQ(text, u"P1");
  EXPECT_EQ(+p.nPN_StartNum, 0) << "Default and OK leave the start number";

  p.nPN_StartNum = 1;
  std::u16string sample, chapterMessage;
  int chapterFocus = 0;
  EXPECT_EQ(Run(2551, PageNumStartNumDlgProc,
                [&](HWND d) {
                  PickKey(d, 2553, "DPE_PN_PageNum_n-n");
                  TypeIn(d, 2555, u"101");
                  Press(d, IDOK);
                  chapterFocus = Focus();
                  chapterMessage = LastMessage();
                  TypeIn(d, 2555, u"5");
                  TypeIn(d, 2241, u"7");
                  sample = Get(d, 2560);
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(chapterFocus, 2555);
  // The model's message 447 is the wrong driver password's; the chapter
  // number warns with the general range text.
  EXPECT_NE(chapterMessage.find(u"Enter a value from 1 to 100."), std::u16string::npos)
      << plat::Utf16ToUtf8(chapterMessage);
  EXPECT_EQ(chapterMessage.find(u"password"), std::u16string::npos);
  EXPECT_EQ(sample, u"5-7");
  EXPECT_EQ(+p.bPN_PageNumFormat, 4);
  EXPECT_EQ(+p.nPN_ChapterNum, 5);
  EXPECT_EQ(+p.nPN_StartNum, 7);

  const OEMDEV before = s();
  Run(2551, PageNumStartNumDlgProc, [&](HWND d) {
    PickKey(d, 2553, "DPE_PN_PageNum_Pn");
    TypeIn(d, 2241, u"9");
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof(OEMDEV)), 0) << "Cancel puts back its own start state";
}

// "DateTimePageColor" Disable hides the colour controls; the short form has
// none of the full form's controls to show; Cancel puts back every change.
TEST_F(DatePage, ColourSwitchAndCancel) {
  g_pModelTable->bDateTimePageColor = 0;
  auto& p = s().DateTimePageNo;
  p.bDateTime = 1, p.bPageNo = 1;
  const OEMDEV before = s();
  bool colourShown = true, positionShown = false;
  EXPECT_EQ(RunDialog([&](HWND d) {
              colourShown = Shown(d, 2063) || Shown(d, 2064) || Shown(d, 2079) || Shown(d, 2080);
              positionShown = Shown(d, 2066) && Shown(d, 2082);
              Press(d, 2237);
              PickKey(d, 2066, "DPE_DateTimeCenter");
              TypeIn(d, 2240, u"77");
              Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_FALSE(colourShown);
  EXPECT_TRUE(positionShown);
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof(OEMDEV)), 0);
}

// --- Copy security ---

class CopySecurity : public StampDialogs {
 protected:
  plat::testing::TempStore store;
  HANDLE printer = nullptr;
  FeatureOption savedKinds[std::size(g_CopyGuardList)]{};

  void SetUp() override {
    StampDialogs::SetUp();
    std::memcpy(savedKinds, g_CopyGuardList, sizeof savedKinds);
    g_pModelTable->nCopyProtect = 2;  // the device draws a copy-guard kind
    printer = AddSamplePrinter(u"Copy Desk");
    ASSERT_NE(printer, nullptr);
    s().bCopyProtect = 1, s().nCSE_CopyProtectOp = 1;
  }
  void TearDown() override {
    std::memcpy(g_CopyGuardList, savedKinds, sizeof savedKinds);
    if (printer) ClosePrinter(printer);
    uips.hPrinter = nullptr;
    StampDialogs::TearDown();
  }
  INT32 RunDialog(std::function<void(HWND)> script) { return Run(215, CopySecurityDlgProc, std::move(script)); }

  // The stored password, deciphered ("" for none).
  std::u16string StoredPassword() {
    const BYTE* raw = reinterpret_cast<const BYTE*>(settings.get());
    INT16 length = 0;
    std::memcpy(&length, raw + credential_offsets::kPassCopyPassLength, 2);
    WCHAR out[73] = {};
    DecryptCopyPassword(printer, raw + credential_offsets::kPassCopyPass, length, 73, out);
    return out;
  }
  std::string StoredBytes() {
    return std::string(reinterpret_cast<const char*>(settings.get()) + credential_offsets::kPassCopyPass, 73);
  }
  // The page of a tab of the dialog.
  static HWND TabPage(HWND d, int index) {
    TCITEMW item{};
    item.mask = TCIF_PARAM;
    SendDlgItemMessageW(d, 3177, TCM_GETITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<HWND>(item.lParam);
  }
  static int Tab(HWND d) { return int(SendDlgItemMessageW(d, 3177, TCM_GETCURSEL, 0, 0)); }
  static TextBoxLimit* PasswordLimit() {
    for (TextBoxLimitRow* r = g_TextBoxLimitTable; r->szTable[0]; ++r)
      if (r->nCtrlId == 3174) return r->pLimit;
    return nullptr;
  }
};

// The password of the password-copy kind is stored enciphered with the
// printer's key (never in clear), comes back into the masked edit when the
// dialog opens again, and Cancel leaves the stored password alone.
TEST_F(CopySecurity, PasswordIsKeptEncipheredAndComesBack) {
  const std::u16string typed = u"Pa55word";
  bool enabledBefore = true, enabledAfter = false;
  LRESULT limit = 0;
  EXPECT_EQ(RunDialog([&](HWND d) {
              enabledBefore = IsWindowEnabled(GetDlgItem(d, 3174));
              EXPECT_TRUE(PickKey(d, 3175, "CP_PasswordCopy"));
              enabledAfter = IsWindowEnabled(GetDlgItem(d, 3174));
              EXPECT_NE(GetWindowLongPtrW(GetDlgItem(d, 3174), GWL_STYLE) & ES_PASSWORD, 0);
              limit = SendDlgItemMessageW(d, 3174, EM_GETLIMITTEXT, 0, 0);
              TypeIn(d, 3174, typed);
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_FALSE(enabledBefore) << "the password belongs to the password-copy kind";
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(limit, 12) << "the sample model's password limit";
  EXPECT_EQ(+s().nCSE_CopyProtectOp, 2);
  EXPECT_EQ(StoredBytes().find("Pa55"), std::string::npos) << "stored in clear";
  EXPECT_EQ(StoredPassword(), typed);

  const std::string stored = StoredBytes();
  std::u16string shown;
  EXPECT_EQ(RunDialog([&](HWND d) {
              shown = Get(d, 3174);
              TypeIn(d, 3174, u"other12");
              Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(shown, typed);
  EXPECT_EQ(StoredBytes(), stored);
  EXPECT_EQ(StoredPassword(), typed);
}

// Enciphered, the settings' field holds at most 63 characters: the edit
// never takes more, whatever the model's limit says, so that a long
// password comes back whole.
TEST_F(CopySecurity, PasswordLengthStaysWithinTheStoredField) {
  TextBoxLimit* record = PasswordLimit();
  ASSERT_NE(record, nullptr);
  const TextBoxLimit saved = *record;
  for (INT32 modelMax : {12, 63, 80}) {
    SCOPED_TRACE(modelMax);
    record->nMaxLength = modelMax;
    s().nCSE_CopyProtectOp = 2;
    const int kept = std::min(modelMax, 63);
    EXPECT_EQ(RunDialog([&](HWND d) {
                TypeIn(d, 3174, std::u16string(70, u'k'));
                Press(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(StoredPassword(), std::u16string(size_t(kept), u'k'));
  }
  *record = saved;
}

// The password reaches the device in code page 1252: a model whose limit
// lets any character through still gets none the code page cannot carry
// (refused as typed, never replaced); the euro sign, which it carries,
// stays.
TEST_F(CopySecurity, PasswordKeepsOnlyWhatItsCodePageCarries) {
  TextBoxLimit* record = PasswordLimit();
  ASSERT_NE(record, nullptr);
  const TextBoxLimit saved = *record;
  for (TextBoxCharRule& rule : record->Rules) rule.nRule = 0;  // no character refused
  s().nCSE_CopyProtectOp = 2;
  std::u16string shown;
  EXPECT_EQ(RunDialog([&](HWND d) {
              TypeIn(d, 3174, u"Pa\u20ac\u4e2d\U0001F600ss");
              shown = Get(d, 3174);
              Press(d, IDOK);
            }),
            IDOK);
  *record = saved;
  EXPECT_EQ(shown, u"Pa\u20acss");
  EXPECT_EQ(StoredPassword(), u"Pa\u20acss");
}

// A password too short for the model's limit keeps the dialog open on the
// password with the limit's message (its text and the 4 to 12 characters it
// allows) and stores nothing; another kind does not check the password.
TEST_F(CopySecurity, AShortPasswordKeepsTheDialogOpen) {
  s().nCSE_CopyProtectOp = 2;
  const std::string before = StoredBytes();
  bool open = false;
  int focus = 0;
  EXPECT_EQ(RunDialog([&](HWND d) {
              TypeIn(d, 3174, u"ab");
              Press(d, IDOK);
              open = !Ended(d);
              focus = Focus();
              PickKey(d, 3175, "CP_CopyGuard");
              Press(d, IDOK);
            }),
            IDOK);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 3174);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The text has too few or too many characters. Enter 4 to 12 characters.");
  EXPECT_EQ(boxes[0].caption, u"Printer Driver");
  EXPECT_EQ(+s().nCSE_CopyProtectOp, 1);
}

// A model without the password-copy kind hides the password, yet the
// stored one is read into the hidden edit and kept at OK. The Stamp page's
// prompt for a missing password starts the dialog on the password.
TEST_F(CopySecurity, HiddenPasswordIsKeptAndThePromptStartsOnIt) {
  s().nCSE_CopyProtectOp = 2;
  RunDialog([&](HWND d) {
    TypeIn(d, 3174, u"keep1234");
    Press(d, IDOK);
  });
  ASSERT_EQ(StoredPassword(), u"keep1234");

  struct Case {
    bool passwordKind;
    INT32 prompt;
    int focus;
  } cases[] = {{true, 1, 3174}, {true, 0, 3175}, {false, 0, 3175}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.passwordKind) + "/" + std::to_string(c.prompt));
    std::memcpy(g_CopyGuardList, savedKinds, sizeof savedKinds);
    if (!c.passwordKind) {
      // The list without its password-copy row.
      FeatureOption* end = std::remove_if(g_CopyGuardList, g_CopyGuardList + std::size(g_CopyGuardList) - 1,
                                          [](const FeatureOption& o) { return o.nValue == 2; });
      std::fill(end, g_CopyGuardList + std::size(g_CopyGuardList), FeatureOption{});
      s().nCSE_CopyProtectOp = 1;
    }
    std::memcpy(Ui() + sheet::kUiCopyPasswordCheck, &c.prompt, 4);
    bool shown = false;
    int focus = 0;
    std::u16string held;
    EXPECT_EQ(RunDialog([&](HWND d) {
                focus = Focus();
                shown = Shown(d, 3174) || Shown(d, 3173) || Shown(d, 3171) || Shown(d, 3179);
                held = Get(d, 3174);
                Press(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(shown, c.passwordKind);
    EXPECT_EQ(held, u"keep1234");
    EXPECT_EQ(StoredPassword(), u"keep1234");
  }
  const INT32 off = 0;
  std::memcpy(Ui() + sheet::kUiCopyPasswordCheck, &off, 4);
}

// The print items: leaving the page with none is refused with the model's
// warning and the item cleared last comes back; a registered stamp is
// stored by its own value and leaves the stamp type alone. The detail page
// stores what is picked; the repeatable stamp, chosen while the detail page
// shows, disables its pattern and effect without filling its lists again.
// Cancel puts the whole record back.
TEST_F(CopySecurity, PagesStoreTheirChoicesAndCancelPutsAllBack) {
  s().bStamp = 1, s().bTimeDate = 0, s().bSerialNo = 0, s().bDistributionNumber = 0, s().bJobNumber = 1;
  s().nStampType = 1;
  const OEMDEV before = s();
  int tabAfterRefusal = -1, tabAfter = -1;
  bool stampBack = false, jobBack = false, stringListOff = false, patternOn = true, effectOn = true, kept = false;
  std::u16string warning;
  BYTE fixedStamp = 0, stampType = 0, angle = 0, size = 0, placement = 0, pattern = 0;
  EXPECT_EQ(RunDialog([&](HWND d) {
              HWND main = TabPage(d, 0), detail = TabPage(d, 1);
              ASSERT_TRUE(main && detail);
              Press(main, 3180);  // the string off
              Press(main, 3192);  // the job number off: nothing left
              plat::ui::ClickTab(GetDlgItem(d, 3177), 1);
              tabAfterRefusal = Tab(d);
              warning = LastMessage();
              stampBack = On(main, 3180), jobBack = On(main, 3192);
              stringListOff = !IsWindowEnabled(GetDlgItem(main, 3181));
              Press(main, 3180);
              EXPECT_TRUE(PickKey(main, 3181, "CSE_MachineSetting5"));
              fixedStamp = s().nFixedStamp, stampType = s().nStampType;
              plat::ui::ClickTab(GetDlgItem(d, 3177), 1);
              tabAfter = Tab(d);
              EXPECT_TRUE(PickKey(detail, 3195, "CSE_TextAngle_M45"));
              EXPECT_TRUE(PickKey(detail, 3197, "CSE_TextSize_Large"));
              EXPECT_TRUE(PickKey(detail, 3204, "CSE_CP_Back"));
              EXPECT_TRUE(PickKey(detail, 3207, "CSE_CP_Pattern3"));
              angle = BYTE(s().nAngle), size = s().nPatternSize, placement = s().nCPE_CP_Placement;
              pattern = s().nBackPattern;
              const LRESULT items = SendDlgItemMessageW(detail, 3207, CB_GETCOUNT, 0, 0);
              EXPECT_TRUE(PickKey(d, 3175, "CP_RepeatableStamp"));
              patternOn = IsWindowEnabled(GetDlgItem(detail, 3207));
              effectOn = IsWindowEnabled(GetDlgItem(detail, 3210));
              kept = SendDlgItemMessageW(detail, 3207, CB_GETCOUNT, 0, 0) == items &&
                     SelectedText(detail, 3207) == ItemText(detail, 3207, 2);
              Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(tabAfterRefusal, 0);
  EXPECT_NE(warning.find(u"at least one item"), std::u16string::npos) << plat::Utf16ToUtf8(warning);
  EXPECT_TRUE(jobBack) << "the item cleared last";
  EXPECT_FALSE(stampBack);
  EXPECT_TRUE(stringListOff) << "the string list follows its check box";
  EXPECT_EQ(fixedStamp, 105);
  EXPECT_EQ(stampType, 1);
  EXPECT_EQ(tabAfter, 1);
  EXPECT_EQ(angle, 2);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(placement, 1);
  EXPECT_EQ(pattern, 3);
  EXPECT_FALSE(patternOn);
  EXPECT_FALSE(effectOn);
  EXPECT_TRUE(kept);
  EXPECT_EQ(std::memcmp(&before, &s(), sizeof(OEMDEV)), 0);
}

}  // namespace
