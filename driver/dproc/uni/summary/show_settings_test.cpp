// The settings summary: its row names from the model data, the tab captions
// and column headings, the row and separator primitives on the platform's
// list view, the decoding of a preset for display and the listers' rows for
// tables of settings.
#include "summary/show_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dproc.h"
#include "files/preset_sheet.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "plat/commctrl.h"
#include "model/option_texts.h"
#include "summary/listers.h"
#include "watermark_store.h"

namespace {

// Gives each test a hidden parent window with an empty report list and freshly loaded row names.
// The library is attached once for the suite, because the names are found through its path. Tests
// that need columns insert them themselves with InitShowSettingColumns.
class Summary : public ::testing::Test {
 protected:
  // The common controls are registered before SetUp creates a list view, and the library is
  // attached before LoadShowSettingTexts asks for its path.
  static void SetUpTestSuite() {
    InitCommonControls();
    AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  }
  static void TearDownTestSuite() { DetachLibrary(); }

  void SetUp() override {
    // Repeated for each test because some tests free the names or load another file's in their
    // place.
    LoadShowSettingTexts();
    parent = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // The size matters to the column test: a width of 344 leaves 94 for the third column. The list
    // needs parent, so the parent is created first.
    list = Child(WC_LISTVIEWW, LVS_REPORT, 344, 84);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // Destroying the parent destroys its children too, so the list and any tab control a test
    // added need no cleanup of their own.
    if (parent) DestroyWindow(parent);
    FreeShowSettingTexts();
  }
  // Callers check the returned handle themselves; SetUp must have created parent by then.
  HWND Child(const char16_t* cls, DWORD style, int width, int height) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | style, 0, 0, width, height, parent, nullptr, nullptr, nullptr);
  }

  HWND parent = nullptr;
  // A child of parent, created without columns.
  HWND list = nullptr;
};

// Reads one cell through the list view. The 300 units exceed the 260 of a row name, so a text that
// overran its limit would show up whole instead of being cut here.
std::u16string Cell(HWND list, int row, int column) {
  WCHAR text[300] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 300;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return text;
}
// Text is left out of the mask, so no buffer is needed; Cell reads the text.
LVITEMW Item(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE | LVIF_INDENT | LVIF_PARAM;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item;
}
int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// "name=value1|value2" per row, the on/off image as [x] or [ ].
std::vector<std::u16string> Dump(HWND list) {
  std::vector<std::u16string> out;
  for (int r = 0; r < Rows(list); ++r) {
    const LVITEMW item = Item(list, r);
    // Two blanks per indent level, so expected rows can be written as an indented outline.
    std::u16string line(static_cast<size_t>(item.iIndent) * 2, u' ');
    // A row with kRowImageNone gets no mark, which keeps "Copies=1" apart from "[ ]Collate=".
    if (item.iImage == kRowImageOn) line += u"[x]";
    if (item.iImage == kRowImageOff) line += u"[ ]";
    line += Cell(list, r, 0) + u"=" + Cell(list, r, 1);
    // The bar appears only with a second value: a manual zoom reads "Zoom (25-400%)=Manual|150%",
    // a plain row ends after its first value.
    if (!Cell(list, r, 2).empty()) line += u"|" + Cell(list, r, 2);
    out.push_back(line);
  }
  return out;
}
// The dumped row whose name is `name` (without indent and image), or "".
std::u16string RowOf(const std::vector<std::u16string>& rows, const std::u16string& name) {
  // The first match wins. A found row has at least its "=" in it, so an empty result can only mean
  // that no row has the name.
  for (const std::u16string& r : rows) {
    // A dumped row contains "=", so there is a non-blank character to find and the position is
    // valid.
    size_t at = r.find_first_not_of(u' ');
    // Steps over the three characters of the mark, so "[x]Staple=Top Left" is found by the name
    // "Staple".
    if (r.compare(at, 3, u"[x]") == 0 || r.compare(at, 3, u"[ ]") == 0) at += 3;
    // Comparing the "=" as well stops a name from matching a longer one that begins with it. The
    // returned text drops the indent but keeps the mark, so a case can check the box too.
    if (r.compare(at, name.size() + 1, name + u"=") == 0) return r.substr(r.find_first_not_of(u' '));
  }
  return u"";
}

// Rows of several parts, in order.
std::vector<std::u16string> Joined(std::initializer_list<std::vector<std::u16string>> parts) {
  // Lets blocks of rows shared by several expectations be written once and put together in list
  // order.
  std::vector<std::u16string> out;
  for (const std::vector<std::u16string>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Summary, TextsAreFoundWithoutRegardToCaseAndCutToTheirField) {
  // A lower bound shows that a real table was loaded without tying the test to an exact number of
  // entries.
  ASSERT_GT(ShowSettingTextCount(), 100);
  WCHAR text[kShowSettingTextUnits];
  // The same entry in three spellings; the loaded key has one of them at most, so the others need
  // the case-blind comparison.
  for (const char* key : {"ES_Orientation", "es_orientation", "ES_ORIENTATION"}) {
    GetShowSettingText(key, text);
    EXPECT_EQ(std::u16string(text), u"Orientation") << key;
  }
  // The buffer still holds "Orientation" from the loop, so an empty result shows that a miss
  // clears it.
  GetShowSettingText("ES_NoSuchRow", text);
  EXPECT_EQ(text[0], 0);
  // Loading again frees the first load and reads the table afresh.
  const INT32 count = ShowSettingTextCount();
  LoadShowSettingTexts();
  EXPECT_EQ(ShowSettingTextCount(), count);
  // Frees while names are loaded. The count must drop to 0 and the following lookup must find
  // nothing instead of reading the released block.
  EXPECT_EQ(FreeShowSettingTexts(), 0);
  EXPECT_EQ(ShowSettingTextCount(), 0);
  GetShowSettingText("ES_Orientation", text);
  EXPECT_EQ(text[0], 0);
}

// A load that finds nothing has to drop the names SetUp loaded, and rows must still be inserted,
// just without a name.
TEST_F(Summary, AModelWithoutTheTableLeavesTheNamesEmptyButTheRowsStand) {
  // The command data file carries no "Easy_ShowSetting" table; a missing
  // file loads nothing either.
  for (const std::u16string& path : {std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_C.WRB")),
                                    std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/NO_SUCH_D.WRB"))}) {
    // Entered only for the file that opens; it confirms that the file lacks the table, so the
    // empty load below is down to that and not to a file that cannot be read.
    if (ModelDataFile* f = OpenModelDataFile(path.c_str())) {
      EXPECT_EQ(FindModelDataTable(f, "Easy_ShowSetting"), 0u);
      CloseModelDataFile(f);
    }
    LoadShowSettingTextsFrom(path.c_str());
    EXPECT_EQ(ShowSettingTextCount(), 0);
    // The key is one the sample model does have, so the empty cell comes from the missing table.
    // The list is empty, so the index returned is 0.
    EXPECT_EQ(AddShowSettingRow(0, list, "ES_Orientation", 0, FALSE, 0, 0), 0);
    EXPECT_EQ(Rows(list), 1);
    EXPECT_EQ(Cell(list, 0, 0), u"");
    // Empties the list so the second path starts at index 0 again.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  }
}

// Covers a mark at the start, a doubled ampersand, a final one and one inside a word, then lookups
// that differ in case, miss, or have no table.
TEST_F(Summary, PlainDisplayTextsDropMnemonicMarks) {
  // One entry more than there are cases: the fifth stays zeroed, and its empty key ends the table.
  DlgDispString table[5] = {};
  struct Case {
    const char* key;
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {
      {"Prop_A", u"&Basic", u"Basic"},
      {"Prop_B", u"Paper && Size", u"Paper & Size"},
      {"Prop_C", u"Layout&", u"Layout&"},
      {"Prop_D", u"Fi&nish", u"Finish"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::strcpy(table[i].szKey, cases[i].key);
    // Copies the characters without a terminator; the zeroed entry supplies it.
    std::memcpy(table[i].szText, cases[i].text, std::char_traits<char16_t>::length(cases[i].text) * 2);
  }
  WCHAR out[kShowSettingTextUnits];
  for (const Case& c : cases) {
    GetDlgDispTextPlain(table, c.key, out);
    EXPECT_EQ(std::u16string(out), c.shown) << c.key;
  }
  GetDlgDispTextPlain(table, "prop_a", out);
  EXPECT_EQ(std::u16string(out), u"Basic");
  // No entry has this key, so the search runs to the empty key and the "Basic" left in out must be
  // cleared.
  GetDlgDispTextPlain(table, "Prop_E", out);
  EXPECT_EQ(out[0], 0);
  GetDlgDispTextPlain(nullptr, "Prop_A", out);
  EXPECT_EQ(out[0], 0);
}

// Checks what a user sees before any preset is listed: tabs with their item data, then headings,
// widths, style and images of the list.
TEST_F(Summary, TabsAndColumnsComeFromThePagesAndTheDialogsTexts) {
  HWND tabs = Child(WC_TABCONTROLW, 0, 344, 14);
  ASSERT_NE(tabs, nullptr);
  InitShowSettingTabs(tabs);
  // A count that differs would make the loop below read tabs that do not exist, so it stops the
  // test.
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 6);
  const char16_t* const captions[6] = {u"Basic", u"Layout", u"Finishing", u"Cover Page", u"Stamp/Composition",
                                       u"Quality"};
  for (int i = 0; i < 6; ++i) {
    WCHAR text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), captions[i]);
    // The data runs from 1 to 6 over positions 0 to 5, so an answer that returned the position
    // would fail here.
    EXPECT_EQ(item.lParam, i + 1);
    SendMessageW(tabs, TCM_SETCURSEL, WPARAM(i), 0);
    EXPECT_EQ(SelectedShowSettingTab(tabs), i + 1);
  }

  InitShowSettingColumns(list);
  // Counted through CountListColumns, which tests its probing as well: columns 0 to 2 answer and
  // column 3 is refused.
  ASSERT_EQ(CountListColumns(list), 3);
  const char16_t* const headings[3] = {u"Setting", u"Value", u"Detail"};
  for (int i = 0; i < 3; ++i) {
    WCHAR text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(std::u16string(text), headings[i]);
    // The third width is what is left of the 344 pixel list: 344 - 150 - 100 = 94.
    const int widths[3] = {150, 100, 94};
    EXPECT_EQ(column.cx, widths[i]) << i;
  }
  // Compared for equality, so a further extended style would fail too.
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);
  EXPECT_NE(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);

  // A list narrower than the first two columns gets a third of width 0.
  HWND narrow = Child(WC_LISTVIEWW, LVS_REPORT, 200, 84);
  InitShowSettingColumns(narrow);
  EXPECT_EQ(SendMessageW(narrow, LVM_GETCOLUMNWIDTH, 2, 0), 0);
}

// Checks the row primitive first, then how dashes spread once a separator stands among the rows.
TEST_F(Summary, RowsCarryTheirImageIndentAndKind) {
  InitShowSettingColumns(list);
  // The value -5 stands for any nonzero number, which ticks the box. The empty key gives a row
  // without a name and skips the lookup.
  struct Case {
    const char* key;
    int indent;
    BOOL onOff;
    INT32 value;
    int image;
  } cases[] = {
      {"ES_Copies", 0, FALSE, 1, kRowImageNone},
      {"ES_Collate", 0, TRUE, 0, kRowImageOff},
      {"ES_Staple", 1, TRUE, 1, kRowImageOn},
      {"ES_Staple", 2, TRUE, -5, kRowImageOn},
      {"", 1, FALSE, 0, kRowImageNone},
  };
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    // The kind 9 is arbitrary and must not matter. Rows are appended in order, so the index
    // returned equals i.
    EXPECT_EQ(AddShowSettingRow(9, list, c.key, c.indent, c.onOff, c.value, i), i);
  }
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const LVITEMW item = Item(list, i);
    EXPECT_EQ(item.iImage, cases[i].image) << i;
    EXPECT_EQ(item.iIndent, cases[i].indent) << i;
    // Setting rows must carry kRowSetting whatever their image, since FillSeparatorRows tells rows
    // apart by this value.
    EXPECT_EQ(item.lParam, kRowSetting) << i;
  }
  EXPECT_EQ(Cell(list, 0, 0), u"Copies");
  EXPECT_EQ(Cell(list, 4, 0), u"");

  // Without separator rows the dashes change nothing.
  FillSeparatorRows(list);
  for (int r = 0; r < Rows(list); ++r) EXPECT_EQ(Cell(list, r, 1), u"");

  // Dashes go to a separator's cells only in the columns where a row has text.
  EXPECT_EQ(AddShowSettingSeparator(list, 2), 2);
  const LVITEMW separator = Item(list, 2);
  EXPECT_EQ(separator.lParam, kRowSeparator);
  EXPECT_EQ(separator.iImage, kRowImageNone);
  EXPECT_EQ(separator.iIndent, 0);
  LVITEMW value{};
  // Gives row 0 a first value, so column 1 now counts as used while column 2 still has no text at
  // all.
  value.iSubItem = 1;
  value.pszText = const_cast<LPWSTR>(u"5");
  SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&value));
  FillSeparatorRows(list);
  const std::u16string dashes(60, u'-');
  EXPECT_EQ(Cell(list, 2, 0), dashes);
  EXPECT_EQ(Cell(list, 2, 1), dashes);
  // No row has text in the third column, so the separator stays blank there.
  EXPECT_EQ(Cell(list, 2, 2), u"");
  // The row beside the separator keeps its own text; dashes go to separator rows alone.
  EXPECT_EQ(Cell(list, 1, 0), u"Collate");
}

using RecordPtr = std::unique_ptr<PresetRecord, void (*)(PresetRecord*)>;
// Ties a record to FreePresetRecord, so it is released even when an assertion leaves the test
// early.
RecordPtr Own(PresetRecord* r) { return RecordPtr(r, FreePresetRecord); }
using DecodedPtr = std::unique_ptr<DecodedPreset, void (*)(DecodedPreset*)>;
// The same for decoded presets. A null result is fine, as unique_ptr does not call its deleter for
// null.
DecodedPtr Own(DecodedPreset* d) { return DecodedPtr(d, FreeDecodedPreset); }

// The summary shows every category of a preset, whatever the preset
// restores when it is chosen.
TEST_F(Summary, APresetIsDecodedWithEveryCategoryForDisplay) {
  auto settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  // Both values are meant to differ from the defaults, so finding them in target shows that they
  // came from the preset.
  settings->nCopies = 9;
  settings->nScale = 175;
  // All flags are 0, so a preset made with them restores no category when chosen. That makes it
  // the sharpest check that the display path sets them itself.
  const BYTE none[kCategoryFlags] = {};
  auto record = Own(CreatePresetRecord(u"Nine", u"", none, 0, 0, 0, nullptr, u"Desk", settings.get(), nullptr));
  ASSERT_NE(record, nullptr);

  // Declared before decoded, so it is destroyed after it; the decoded preset points at this
  // record.
  auto target = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  auto decoded = Own(ReadPresetSettings(nullptr, record.get(), target.get()));
  ASSERT_NE(decoded, nullptr);
  // Decoding writes into the caller's record and hands the same pointer back, so no second copy of
  // the settings has to be freed.
  EXPECT_EQ(decoded->pSettings, target.get());
  EXPECT_EQ(target->nCopies, 9);
  EXPECT_EQ(target->nScale, 175);
  // The record itself keeps its flags.
  for (BYTE flag : record->Header.Category) EXPECT_EQ(flag, 0);
  // The counterpart: decoding the same record directly obeys its flags, so the copies stay at the
  // default although the body says 9.
  auto own = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  auto asChosen = Own(DecodePresetRecord(nullptr, record.get(), own.get()));
  ASSERT_NE(asChosen, nullptr);
  EXPECT_EQ(own->nCopies, g_DefaultDocSettings.nCopies);

  InitShowSettingColumns(list);
  // The last step of the path: the decoded preset is handed to a lister and the copies row shows
  // 9.
  ListShowSettings(kTabBasic, nullptr, list, decoded.get());
  EXPECT_EQ(RowOf(Dump(list), u"Copies"), u"Copies=9");
}

// A preset whose body is cut short or damaged decodes to nothing, and the
// list shows no rows rather than the previous preset's or garbage.
TEST_F(Summary, ADamagedPresetShowsNoRows) {
  auto settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  // With every category on, a refusal below cannot be blamed on a flag.
  const BYTE all[kCategoryFlags] = {1, 1, 1, 1, 1, 1, 1, 1};
  auto record = Own(CreatePresetRecord(u"Cut", u"", all, 0, 0, 0, nullptr, u"Desk", settings.get(), nullptr));
  ASSERT_NE(record, nullptr);
  // The body is UTF-16 text with its length in bytes, hence the division by 2.
  const std::u16string body(reinterpret_cast<const char16_t*>(record->pBody), record->Header.dwBodyLength / 2);
  struct Case {
    const char* name;
    std::u16string body;
  } cases[] = {
      {"empty body", u""},
      {"cut inside the identity", body.substr(0, 20)},
      {"a number that is not one", [&] {
         // The searched text is nine characters long with its line break, so at + 9 is the place
         // right behind "=" and the value then begins with "x". If the line were missing, the body
         // would stay whole, decode, and fail the test.
         std::u16string b = body;
         const size_t at = b.find(u"\r\nnScale=");
         if (at != b.npos) b.insert(at + 9, u"x");
         return b;
       }()},
  };
  auto target = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  // The undamaged record must decode first; otherwise the refusals below would prove nothing about
  // the damage.
  auto good = Own(ReadPresetSettings(nullptr, record.get(), target.get()));
  ASSERT_NE(good, nullptr);
  for (const Case& c : cases) {
    // The damaged record reuses the good header, so the body is the one thing that differs. Its
    // length is passed in bytes, two per character.
    auto bad = Own(NewPresetRecord(&record->Header, reinterpret_cast<const BYTE*>(c.body.data()),
                                   DWORD(c.body.size() * 2)));
    ASSERT_NE(bad, nullptr) << c.name;
    auto copy = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    auto decoded = Own(ReadPresetSettings(nullptr, bad.get(), copy.get()));
    EXPECT_EQ(decoded, nullptr) << c.name;
    // Fills the list with a good preset's rows first, so that an empty list after the next call
    // shows the old rows were removed.
    ListShowSettings(kTabBasic, nullptr, list, good.get());
    ASSERT_GT(Rows(list), 0);
    // A refused preset reaches the lister as a null pointer, which has to clear the list.
    ListShowSettings(kTabBasic, nullptr, list, decoded.get());
    EXPECT_EQ(Rows(list), 0) << c.name;
  }
  // A missing record or a missing target gives null before anything is decoded.
  EXPECT_EQ(ReadPresetSettings(nullptr, nullptr, target.get()), nullptr);
  EXPECT_EQ(ReadPresetSettings(nullptr, record.get(), nullptr), nullptr);
}

}  // namespace

namespace {

// One setting, one model switch at most, and the row of the tab that shows
// them ("" when the row must be absent).
struct ListerCase {
  const char* name;
  int tab;
  std::function<void(OEMDEV&)> settings;
  // Applied to the global model table for a single listing; an empty function leaves the table as
  // it is.
  std::function<void(ModelTable&)> model;
  // The name without indent or mark. An empty name marks the two chapter cases, which are checked
  // in a branch of their own.
  std::u16string row;
  // The whole row as RowOf returns it, with its mark. RowOf gives "" for a row it does not find,
  // so "" here demands that the row is absent.
  std::u16string shown;
};

TEST_F(Summary, ListersShowEachSettingAsTheModelOffersIt) {
  InitShowSettingColumns(list);
  // A cell holds at most 259 characters. The longer text ends in 8, so the part carried over to
  // the next row can be told from the sevens before it. The lambdas hold references to both
  // strings, so these must outlive the cases.
  const std::u16string chapter259(259, u'7'), chapter260 = std::u16string(259, u'7') + u"8";
  // Each case changes as little as it can from the defaults. Source numbers show the pattern: 257
  // is Tray 1 and 258 is Tray 2. For poster output, nNup is 7: it drops the page order row, and on
  // a model without posters the layout row remains with an empty value.
  const ListerCase cases[] = {
      {"landscape", kTabBasic, [](OEMDEV& s) { s.nOrientation = 2; }, nullptr, u"Orientation", u"Orientation=Landscape"},
      {"copies", kTabBasic, [](OEMDEV& s) { s.nCopies = 3; }, nullptr, u"Copies", u"Copies=3"},
      {"collate off", kTabBasic, [](OEMDEV& s) { s.bCollate = 0; }, nullptr, u"Collate", u"[ ]Collate="},
      {"collate disabled", kTabBasic, nullptr, [](ModelTable& m) { m.bCollate = 0; }, u"Collate", u""},
      {"tray", kTabBasic, [](OEMDEV& s) { s.nDefaultSource = 258; }, nullptr, u"Paper Source", u"Paper Source=Tray 2"},
      {"zoom", kTabBasic, [](OEMDEV& s) { s.bScaleAuto = 0, s.nScale = 150; }, nullptr, u"Zoom (25-400%)",
       u"Zoom (25-400%)=Manual|150%"},
      {"zoom range", kTabBasic, nullptr, [](ModelTable& m) { m.nZoomMin = 50, m.nZoomMax = 200; }, u"Zoom (50-200%)",
       u"Zoom (50-200%)=Auto|100%"},
      {"2 in 1", kTabLayout, [](OEMDEV& s) { s.bNup = 1, s.nNup = 1; }, nullptr, u"Page Layout", u"[x]Page Layout=2 in 1"},
      {"page order beside N-up", kTabLayout, [](OEMDEV& s) { s.nNup = 1; }, nullptr, u"Page Order", u"Page Order=Left to right"},
      {"poster margin", kTabLayout, [](OEMDEV& s) { s.bNup = 1, s.nNup = 7, s.nPosterMarginLine = 1; }, nullptr,
       u"Poster Margin Line", u"[x]Poster Margin Line="},
      {"poster has no page order", kTabLayout, [](OEMDEV& s) { s.nNup = 7; }, nullptr, u"Page Order", u""},
      {"poster on a model without posters", kTabLayout, [](OEMDEV& s) { s.bNup = 1, s.nNup = 7; },
       [](ModelTable& m) { m.bPoster = 0; }, u"Page Layout", u"[x]Page Layout="},
      {"duplex", kTabLayout, [](OEMDEV& s) { s.nDuplex = 2; }, nullptr, u"Print Type", u"Print Type=2-sided"},
      {"booklet by the driver", kTabLayout, [](OEMDEV& s) { s.nDuplex = 3, s.bBookletBorder = 1; }, nullptr,
       u"Booklet Border", u"[x]Booklet Border="},
      {"booklet by the device", kTabLayout, [](OEMDEV& s) { s.nDuplex = 3; },
       [](ModelTable& m) { m.bBookletByDriver = 0; }, u"Booklet Border", u""},
      {"chapter of 259 characters", kTabLayout, [&](OEMDEV& s) { std::memcpy(s.szChapterPage, chapter259.data(), 259 * 2); },
       [](ModelTable& m) { m.bChapter = 1; }, u"", u""},
      {"chapter of 260 characters", kTabLayout, [&](OEMDEV& s) { std::memcpy(s.szChapterPage, chapter260.data(), 260 * 2); },
       [](ModelTable& m) { m.bChapter = 1; }, u"", u"=8"},
      {"staple", kTabFinisher, [](OEMDEV& s) { s.bStaple = 1, s.nStapleMode = 3; }, nullptr, u"Staple",
       u"[x]Staple=Top Left"},
      {"no stapler", kTabFinisher, nullptr, [](ModelTable& m) { m.bStaple = 0; }, u"Staple", u""},
      {"divide output", kTabFinisher, [](OEMDEV& s) { s.bPageLoop = 1, s.nPageLoopNum = 12; }, nullptr,
       u"Divide Finish", u"Divide Finish=12"},
      {"printed front cover is not named", kTabCoverPage, [](OEMDEV& s) { s.bFrontCover = 1, s.nFrontCoverMode = 2; },
       nullptr, u"Front Cover", u"[x]Front Cover="},
      {"cover tray", kTabCoverPage, [](OEMDEV& s) { s.nFrontCoverTray = 257; }, nullptr, u"F Cover Tray",
       u"F Cover Tray=Tray 1"},
  };
  for (const ListerCase& c : cases) {
    // A fresh record for each case, so settings do not carry over to the next one.
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    if (c.settings) c.settings(*s);
    // The lister reads the global table, so the whole table is saved here and restored straight
    // after listing, before any check runs.
    const ModelTable saved = *g_pModelTable;
    if (c.model) c.model(*g_pModelTable);
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(c.tab, nullptr, list, &preset);
    *g_pModelTable = saved;
    const std::vector<std::u16string> rows = Dump(list);
    if (!c.row.empty()) {
      // A switch that removes a row and one that changes its text are checked by the same
      // comparison, since an absent row reads as "".
      EXPECT_EQ(RowOf(rows, c.row), c.shown) << c.name;
    } else {
      // The chapter text and its continuation row without a name.
      const std::u16string text = RowOf(rows, u"Chapter Text");
      // Both chapter cases show the same 259 sevens in the named row. The nameless row after it is
      // absent for 259 characters and reads "=8" for 260.
      EXPECT_EQ(text, u"Chapter Text=" + chapter259) << c.name;
      EXPECT_EQ(RowOf(rows, u""), c.shown) << c.name;
    }
  }
}

}  // namespace

namespace {

// A preset of three watermarks in its order: two private, one public.
struct WatermarkPreset {
  // The preset below points into this object's own arrays and record, so the object must stay
  // where it was built and outlive any listing of the preset.
  std::unique_ptr<OEMDEV> s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  // Gives the sequence by title and by the public flag; the watermarks themselves are in the two
  // arrays that follow.
  WMOrderRecord order[3] = {};
  WMInfo privateWm[2] = {};
  WMInfo publicWm[1] = {};
  DecodedPreset preset{};
  WatermarkPreset() {
    const char16_t* const titles[3] = {u"Draft", u"Copy", u"Office"};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(order[i].szTitle, titles[i], std::char_traits<char16_t>::length(titles[i]) * 2);
      // Only index 2 is public, which is why "Office" is filled into publicWm and not privateWm.
      order[i].bPublic = i == 2;
    }
    // Sizes are in bytes at two per character, so the 10 covers "Draft" without a terminator; the
    // zeroed arrays end the texts.
    std::memcpy(privateWm[0].szWmkTitle, u"Draft", 10);
    std::memcpy(privateWm[0].szWmkStr, u"DRAFT", 10);
    // Has a title but no string, so its row in the list must show an empty value.
    std::memcpy(privateWm[1].szWmkTitle, u"Copy", 8);
    std::memcpy(publicWm[0].szWmkTitle, u"Office", 12);
    std::memcpy(publicWm[0].szWmkStr, u"OFFICE USE", 20);
    preset.pSettings = s.get();
    // Counts go with their arrays: three entries in the order, two private watermarks and one
    // public.
    preset.pWmOrder = order;
    preset.nWmOrder = 3;
    preset.pPrivateWm = privateWm;
    preset.nPrivateWm = 2;
    preset.pPublicWm = publicWm;
    preset.nPublicWm = 1;
  }
};

TEST_F(Summary, TheStampTabShowsTheWatermarkTheStampsAndThePresetsLists) {
  InitShowSettingColumns(list);
  // The list position counts from 0: 2 picks "Office", the third entry, and 3 is past the end and
  // shows no name. The colour 0x112240 has 0x40, or 64, as its red byte, and the density expected
  // is 255 - 64 = 191. Start number 42 is padded to 00000042 for eight digits and left as it is
  // otherwise.
  const ListerCase cases[] = {
      {"watermark off names the order's entry", kTabWatermarkForms, [](OEMDEV& s) { s.bWmk = 0, s.wWmkListPos = 2; },
       nullptr, u"Watermark", u"[ ]Watermark=Office"},
      {"no entry at that place", kTabWatermarkForms, [](OEMDEV& s) { s.bWmk = 0, s.wWmkListPos = 3; }, nullptr,
       u"Watermark", u"[ ]Watermark="},
      {"no details while off", kTabWatermarkForms, [](OEMDEV& s) { s.bWmk = 0; }, nullptr, u"WM String", u""},
      {"density on a mono model", kTabWatermarkForms, [](OEMDEV& s) { s.bWmk = 1, s.WmkInfo.crColor = 0x112240; },
       [](ModelTable& m) { m.nWatermarkColor = 2; }, u"WM Text Density", u"WM Text Density=191"},
      {"header/footer start number of 8 digits", kTabWatermarkForms,
       [](OEMDEV& s) { s.bHFE_Digit = 0, s.dwHFE_StartNumber = 42; }, nullptr, u"HFE Start Number",
       u"HFE Start Number=00000042|(8 digits)"},
      {"as entered", kTabWatermarkForms, [](OEMDEV& s) { s.bHFE_Digit = 1, s.dwHFE_StartNumber = 42; }, nullptr,
       u"HFE Start Number", u"HFE Start Number=42|(digits as entered)"},
      {"device form switch lists the device rows", kTabWatermarkForms, [](OEMDEV& s) { s.nOverlay_Switch_op = 3; },
       [](ModelTable& m) { m.nOverlayDlgType = 2; }, u"Dev Ovl Pages", u"Dev Ovl Pages=All pages"},
      {"and no overlay row", kTabWatermarkForms, [](OEMDEV& s) { s.nOverlay_Switch_op = 3; },
       [](ModelTable& m) { m.nOverlayDlgType = 2; }, u"Overlay", u""},
      {"a host form lists the page rows", kTabWatermarkForms, [](OEMDEV& s) { s.nOverlay_Switch_op = 2; },
       [](ModelTable& m) { m.nOverlayDlgType = 2; }, u"Dev Ovl Pages", u""},
  };
  for (const ListerCase& c : cases) {
    // Built anew inside the loop, so changed settings and the pointers into the object end with
    // the case.
    WatermarkPreset p;
    if (c.settings) c.settings(*p.s);
    const ModelTable saved = *g_pModelTable;
    if (c.model) c.model(*g_pModelTable);
    ListShowSettings(c.tab, nullptr, list, &p.preset);
    *g_pModelTable = saved;
    EXPECT_EQ(RowOf(Dump(list), c.row), c.shown) << c.name;
  }

  // The preset's watermarks follow their separator and heading: the string of
  // the watermark each entry names, "Shared" for the public one.
  WatermarkPreset p;
  ListShowSettings(kTabWatermarkForms, nullptr, list, &p.preset);
  const std::vector<std::u16string> rows = Dump(list);
  const std::u16string dashes(60, u'-');
  const auto heading = std::find(rows.begin(), rows.end(), u"WM List=" + dashes);
  ASSERT_EQ(heading, rows.end());  // the heading has no value; the separator before it has the dashes
  const auto wm = std::find(rows.begin(), rows.end(), u"WM List=");
  ASSERT_NE(wm, rows.end());
  // All three cells have dashes because "Shared" puts text into the third column. The stamp rows
  // before the heading make wm - 1 a valid position.
  EXPECT_EQ(*(wm - 1), dashes + u"=" + dashes + u"|" + dashes);
  EXPECT_EQ(*(wm + 1), u"  Draft=DRAFT");
  // Found by its title although it has no string, so the name stands alone.
  EXPECT_EQ(*(wm + 2), u"  Copy=");
  // The public entry gets its string from the other array and the extra word in the second value.
  EXPECT_EQ(*(wm + 3), u"  Office=OFFICE USE|Shared");
  EXPECT_EQ(*(wm + 4), dashes + u"=" + dashes + u"|" + dashes);
  EXPECT_EQ(*(wm + 5), u"Ovl List=");
  // The preset has no forms, so their heading is the last row of the list.
  EXPECT_EQ(wm + 6, rows.end());
}

// Form paths of a preset: a path on another host is shown by its name and
// never opened; a local form file that does not read shows its name alone.
TEST_F(Summary, FormsOfAPresetAreNamedAndOnlyLocalFilesAreRead) {
  InitShowSettingColumns(list);
  // One path on another host with backslashes, one with forward slashes, and one local path to a
  // file that does not exist. In all three cases only the part after the last separator may
  // appear.
  const std::u16string paths[3] = {u"\\\\host\\share\\forms\\letterhead.ovl", u"//host/share/memo.ovl",
                                   (std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/no-such-form.ovl")};
  // Forms are slots of kOverlayFormBytes each, laid end to end. The zero fill ends the path in
  // each slot and leaves the rest of the slot empty.
  std::vector<BYTE> forms(3 * kOverlayFormBytes, 0);
  for (int i = 0; i < 3; ++i) std::memcpy(forms.data() + i * kOverlayFormBytes, paths[i].data(), paths[i].size() * 2);
  WatermarkPreset p;
  p.preset.pForms = forms.data();
  p.preset.nForms = 3;
  p.s->bOverlay = 1;
  // Position 0 selects the first slot, so the overlay row has to name letterhead.ovl.
  p.s->nFormListPos = 0;
  ListShowSettings(kTabWatermarkForms, nullptr, list, &p.preset);
  const std::vector<std::u16string> rows = Dump(list);
  EXPECT_EQ(RowOf(rows, u"Overlay"), u"[x]Overlay=letterhead.ovl");
  const auto heading = std::find(rows.begin(), rows.end(), u"Ovl List=");
  ASSERT_NE(heading, rows.end());
  // The heading and three forms, with nothing behind them.
  ASSERT_EQ(rows.end() - heading, 4);
  EXPECT_EQ(*(heading + 1), u"  letterhead.ovl=");
  EXPECT_EQ(*(heading + 2), u"  memo.ovl=");
  EXPECT_EQ(*(heading + 3), u"  no-such-form.ovl=");
  // A form position outside the preset's list shows no form.
  p.s->nFormListPos = 3;
  ListShowSettings(kTabWatermarkForms, nullptr, list, &p.preset);
  EXPECT_EQ(RowOf(Dump(list), u"Overlay"), u"[x]Overlay=");
}

// A stamp registered on the device and named by it shows with a star; a
// device slot without a name shows the name of the row after it.
TEST_F(Summary, StampStringsOfDeviceSlots) {
  // Replaces the global stamp table with four known rows to cover a fixed stamp, a named device
  // slot, a slot with an empty name and a slot that is not named by the device.
  InitShowSettingColumns(list);
  FeatureOption146 saved[17];
  // The table is put back only at the end of the test, so the checks in between are of the kind
  // that carries on after a failure.
  std::memcpy(saved, g_CPEStringList, sizeof saved);
  std::memset(g_CPEStringList, 0, sizeof g_CPEStringList);
  // Fills one row. Of the two reserved bytes the first marks a device slot and the second marks a
  // name that comes from the device.
  auto row = [](int i, const char* key, INT32 value, bool slot, bool named, const char16_t* name) {
    FeatureOption146& o = g_CPEStringList[i];
    o.cbSize = sizeof o;
    std::strcpy(o.szKey, key);
    o.nValue = value;
    // "Slot1" has both bytes set and is shown as "*ABC"; "Fixed1" has neither and is shown without
    // a star.
    o.reserved144[0] = slot, o.reserved144[1] = named;
    std::memcpy(o.szName, name, std::char_traits<char16_t>::length(name) * 2);
  };
  row(0, "Fixed1", 1, false, false, u"Confidential");
  row(1, "Slot1", 1, true, true, u"ABC");
  // Marked as named but without a name, so recorded stamp 2 has to show "Spare" from the row that
  // follows.
  row(2, "Slot2", 2, true, true, u"");
  row(3, "Slot3", 3, true, false, u"Spare");
  // Type 0 looks up the fixed number and type 1 the recorded one. Recorded 9 matches no row, so
  // the value is empty while the row itself remains.
  struct Case {
    INT16 type, fixed, recorded;
    std::u16string shown;
  } cases[] = {{0, 1, 0, u"Confidential"}, {1, 0, 1, u"*ABC"}, {1, 0, 2, u"Spare"}, {1, 0, 9, u""}};
  for (const Case& c : cases) {
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    s->bStamp = 1;
    s->nStampType = static_cast<decltype(s->nStampType)>(c.type);
    s->nFixedStamp = static_cast<decltype(s->nFixedStamp)>(c.fixed);
    s->nRecordStamp = static_cast<decltype(s->nRecordStamp)>(c.recorded);
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(kTabWatermarkForms, nullptr, list, &preset);
    EXPECT_EQ(RowOf(Dump(list), u"CPE String"), u"[x]CPE String=" + c.shown) << c.recorded;
  }
  // Later tests list stamps from this table and expect the model's own texts.
  std::memcpy(g_CPEStringList, saved, sizeof saved);
}

TEST_F(Summary, TheQualityTabFollowsTheModelsColourSwitches) {
  InitShowSettingColumns(list);
  // The same mode 2 gives an empty value when nSelectColorUI is 2 and "2 Colours" when it is 1,
  // since the buttons lack that mode. Font substitution runs the other way round from its number:
  // nTTFont 0 ticks the box.
  const ListerCase cases[] = {
      {"radio buttons name the mode", kTabQuality, [](OEMDEV& s) { s.nColorMode = 1; },
       [](ModelTable& m) { m.nSelectColorUI = 2; }, u"Color Mode", u"Color Mode=Grayscale"},
      {"a mode the buttons do not have", kTabQuality, [](OEMDEV& s) { s.nColorMode = 2; },
       [](ModelTable& m) { m.nSelectColorUI = 2; }, u"Color Mode", u"Color Mode="},
      {"the combo box shows the option", kTabQuality, [](OEMDEV& s) { s.nColorMode = 2; },
       [](ModelTable& m) { m.nSelectColorUI = 1; }, u"Color Mode", u"Color Mode=2 Colours"},
      {"no colour mode", kTabQuality, nullptr, [](ModelTable& m) { m.nSelectColorUI = 0; }, u"Color Mode", u""},
      {"black overprint without its kinds", kTabQuality, [](OEMDEV& s) { s.bBlackOverPrint = 1; },
       [](ModelTable& m) { m.bBlackOverPrint = 1, m.bBlackOverPrintOp = 0; }, u"Black Over Print", u"[x]Black Over Print="},
      {"font substitution is on while TrueType is substituted", kTabQuality, [](OEMDEV& s) { s.nTTFont = 0; }, nullptr,
       u"Font Substitute", u"[x]Font Substitute="},
      {"two resolutions", kTabQuality, [](OEMDEV& s) { s.byResolution = 1; }, nullptr, u"Resolution",
       u"Resolution=1200 dpi"},
  };
  for (const ListerCase& c : cases) {
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    if (c.settings) c.settings(*s);
    // A switch left changed would alter the rows of the later cases, so the table is saved for
    // each case.
    const ModelTable saved = *g_pModelTable;
    if (c.model) c.model(*g_pModelTable);
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(c.tab, nullptr, list, &preset);
    *g_pModelTable = saved;
    EXPECT_EQ(RowOf(Dump(list), c.row), c.shown) << c.name;
  }

  // A mono adjustment on a plug-in sheet, one setting for all objects: no
  // matching, balance or pure black rows.
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  // 0 is one setting for all objects; 1 would list the objects one by one.
  s->ColorAdjustMFP.nMatchSettings = 0;
  const ModelTable saved = *g_pModelTable;
  // With nSelectColorUI at 0 there is no colour mode row, so the adjustment rows come first in the
  // list.
  g_pModelTable->bColorAdjustDlg = 1, g_pModelTable->bColorAdjustDlgMono = 1, g_pModelTable->nSelectColorUI = 0;
  DecodedPreset preset{};
  preset.pSettings = s.get();
  ListShowSettings(kTabQuality, nullptr, list, &preset);
  *g_pModelTable = saved;
  std::vector<std::u16string> names;
  // Keeps the bare names: the text from the first non-blank character up to the "=", whose length
  // is the difference of the two positions.
  for (const std::u16string& r : Dump(list)) names.push_back(r.substr(r.find_first_not_of(u' '), r.find(u'=') - r.find_first_not_of(u' ')));
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::u16string>(names.begin(), names.begin() + 5),
            (std::vector<std::u16string>{u"Color Adjustment", u"Col Adj Col Other", u"Col Adj Screen", u"Col Adj Smoothing",
                                         u"Color Setting"}));
}

// Profile records as the quality tab writes them: the download name, the
// profile name in brackets and the location's display name; an empty
// profile name leaves one blank between the others. A preset's own lists
// are listed under their headings with the location in the second value.
TEST_F(Summary, ProfileRecordsAreNamedByFileProfileAndLocation) {
  // Builds a record by offsets: the profile name at 0, the file name at 82 and the location at
  // 164. Each name field is 82 bytes, which is 40 characters and a terminator, so 82 + 82 = 164.
  auto record = [](const char16_t* file, const char16_t* profile, UINT32 location) {
    std::vector<BYTE> r(172);
    std::memcpy(r.data(), profile, std::char_traits<char16_t>::length(profile) * 2);
    std::memcpy(r.data() + 82, file, std::char_traits<char16_t>::length(file) * 2);
    std::memcpy(r.data() + 164, &location, 4);
    return r;
  };
  WCHAR text[260] = {};
  // Location 2 reads "Printer" and location 1 "This Computer". An unknown location such as 99 adds
  // no name, which leaves the blank after the file name at the end.
  EXPECT_EQ(std::u16string(FormatProfileRecordText(record(u"SRGB.ICC", u"sRGB v4", 2).data(), text)),
            u"SRGB.ICC (sRGB v4) Printer");
  EXPECT_EQ(std::u16string(FormatProfileRecordText(record(u"SRGB.ICC", u"", 1).data(), text)), u"SRGB.ICC This Computer");
  EXPECT_EQ(std::u16string(FormatProfileRecordText(record(u"X.ICC", u"", 99).data(), text)), u"X.ICC ")
      << "a location the model does not know";
  // Names that fill their fields whole (40 characters) still end there.
  const std::u16string forty(40, u'p');
  EXPECT_EQ(std::u16string(FormatProfileRecordText(record(forty.c_str(), forty.c_str(), 1).data(), text)),
            forty + u" (" + forty + u") This Computer");

  // The custom colour rows show the chosen profile records; the preset's
  // lists follow under "Prof List" when the model manages profiles.
  auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  s->nColorMatch = 8;
  s->nImageRGBColor = 256;
  const auto chosen = record(u"WIDE.ICC", u"Wide gamut", 2);
  // 168 bytes reach to the end of the location, 164 + 4; the last four bytes of the record are not
  // part of this field.
  std::memcpy(&s->ImageRGBSc, chosen.data(), 168);
  auto rgb = record(u"SRGB.ICC", u"", 1);
  // Room for twelve records of 172 bytes. Only the first is filled, and nSize says how many of
  // them count.
  rgb.resize(12 * 172);
  const ModelTable saved = *g_pModelTable;
  g_pModelTable->nColorSettingDlgType = 1;
  // Without this switch the model does not manage profiles, and the lists at the end of the tab
  // would not be shown.
  g_pModelTable->bColorSettingMngProf = 1;
  DecodedPreset preset{};
  preset.pSettings = s.get();
  preset.Profiles[0].pList = rgb.data();
  preset.Profiles[0].nSize = 1;
  ListShowSettings(kTabQuality, nullptr, list, &preset);
  *g_pModelTable = saved;
  const auto rows = Dump(list);
  // A chosen profile is written as one text in the first value.
  EXPECT_EQ(RowOf(rows, u"Img RGB Prof"), u"Img RGB Prof=WIDE.ICC (Wide gamut) Printer");
  // A profile in the preset's list is split instead: the file name is the row's name, the first
  // value is empty and the location is the second value.
  EXPECT_EQ(RowOf(rows, u"SRGB.ICC"), u"SRGB.ICC=|This Computer");
  // Only its presence is checked; the heading's own value does not matter here.
  EXPECT_NE(RowOf(rows, u"Prof RGB Color"), u"");
}

// The quality tab of the sample model's factory defaults, for all objects
// and per object, row by row as the tab's rules build them for this model:
// the colour mode by its radio-button text; a type 1 colour adjustment of a
// colour model whose objects carry ICC profiles, the figure object with
// the other objects' rows; the automatic colour setting without details;
// two resolutions; the fonts; the profile lists of a model that manages
// them, empty for a preset without lists.
TEST_F(Summary, TheSamplePresetsQualityTabRowByRow) {
  InitShowSettingColumns(list);
  // The six profile rows of one object. Only the indent and the RGB profile differ between
  // objects, so both are arguments.
  auto profiles = [](const std::u16string& indent, const char16_t* rgb) {
    return std::vector<std::u16string>{indent + u"Col Adj Icc Prof=",
                                       indent + u"  Col Adj RGB Prof=" + rgb,
                                       indent + u"  Col Adj Destination Prof=Auto",
                                       indent + u"  Col Adj Simulation Prof=None",
                                       indent + u"  Col Adj Simu CMYK Gray=Four colors",
                                       indent + u"  [ ]Col Adj Match Paper Color="};
  };
  // Used at two depths: one level in for all objects together and two levels in below a named
  // object.
  auto others = [](const std::u16string& indent) {
    return std::vector<std::u16string>{indent + u"Col Adj Col Other=", indent + u"  Col Adj Pure Black=Auto",
                                       indent + u"  Col Adj Screen=Auto", indent + u"  Col Adj Smoothing=Auto"};
  };
  const std::vector<std::u16string> head = {u"Color Mode=Full Color"};
  // The rows after the adjustment block are the same in both expectations. The separator has
  // dashes in two columns only, because no row of this tab has a second value here.
  const std::vector<std::u16string> tail = {
      u"Color Setting=Auto", u"Resolution=600 dpi", u"Font Setting=", u"  Font Download=Automatic",
      u"  [x]Font Substitute=", std::u16string(60, u'-') + u"=" + std::u16string(60, u'-'), u"Prof List=",
      u"  Prof RGB Color=", u"  Prof Simulation=", u"  Prof Destination="};
  std::vector<std::u16string> all = head;
  // For all objects together there is no profile block; the matching rows are followed directly by
  // the other rows.
  for (const auto& r : std::vector<std::u16string>{u"Color Adjustment=Col Adj All Object", u"  Col Adj Col Matching=",
                                                   u"    Col Adj Color Match Type=Auto"})
    all.push_back(r);
  for (const auto& r : others(u"  ")) all.push_back(r);
  all.insert(all.end(), tail.begin(), tail.end());

  std::vector<std::u16string> each = head;
  each.push_back(u"Color Adjustment=Col Adj Each Object");
  // Text and photo have the same rows and differ only in the RGB profile they name, so one loop
  // builds both.
  for (const auto& [object, rgb] : {std::pair<const char16_t*, const char16_t*>{u"CM Object Text", u"sRGB"},
                                    {u"CM Object Photo", u"Adobe RGB (1998)"}}) {
    each.push_back(u"  " + std::u16string(object) + u"=");
    each.push_back(u"    Col Adj Col Matching=");
    each.push_back(u"      Col Adj Color Match Type=Auto");
    for (const auto& r : profiles(u"    ", rgb)) each.push_back(r);
    for (const auto& r : others(u"    ")) each.push_back(r);
  }
  // The figure object has no matching block of its own. Its last rows are balance and a combined
  // screen and smoothing row where the other objects have pure black, screen and smoothing.
  each.push_back(u"  CM Object Figure=");
  for (const auto& r : profiles(u"    ", u"sRGB")) each.push_back(r);
  for (const auto& r : std::vector<std::u16string>{u"    Col Adj Col Other=", u"      Col Adj Match Balance=Auto",
                                                   u"      Col Adj Screen Smooth=Auto"})
    each.push_back(r);
  each.insert(each.end(), tail.begin(), tail.end());

  for (int perObject = 0; perObject < 2; ++perObject) {
    SCOPED_TRACE(perObject ? "per object" : "all objects");
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    // 0 has to give the rows of all and 1 those of each, with no other setting changed.
    s->ColorAdjustMFP.nMatchSettings = BYTE(perObject);
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(kTabQuality, nullptr, list, &preset);
    // Compares the complete list, so a surplus row, a missing one or two in the wrong order all
    // fail.
    EXPECT_EQ(Dump(list), perObject ? each : all);
  }
}

}  // namespace

namespace {

// The Basic, Layout, Finishing and Cover Page tabs row by row: the sample
// preset on the sample model, and again with every optional feature of these
// tabs switched on and settings that reach their detail rows (landscape on a
// four-edge model, a driver booklet, a chapter list, a millimetre image shift
// with the back side automatic, perfect binding, inserter covers and two of
// the preset's per-page lists). The PostScript kit has no blank-page saving;
// the sample model has no four-edge lists, so the binding edge stays empty.
TEST_F(Summary, TheSamplePresetsPaperTabsRowByRow) {
  // Needed before listing: values are written to subitems, which exist only for inserted columns.
  InitShowSettingColumns(list);
  using RowList = std::vector<std::u16string>;
  const RowList basic = {u"Orientation=Portrait",    u"Original Size=Letter",     u"Output Size=Same as Original Size",
                         u"Zoom (25-400%)=Auto|100%", u"Paper Source=Auto Select", u"Media Type=Plain",
                         u"Media Weight=Auto",        u"Media Color=Auto",         u"Media Pre Punched=Not Punched",
                         u"Copies=1",                 u"[x]Collate="};
  // Of everything the full case switches on, orientation is the only thing the Basic tab shows.
  RowList basicLandscape = basic;
  basicLandscape[0] = u"Orientation=Landscape";
  // Stays the same in both layout cases, as none of the settings changed below touches N-up.
  const RowList nup = {u"[ ]Page Layout=2 in 1", u"  Page Order=Left to right", u"  [ ]Border Line=Frame"};
  const RowList bindingShift = {u"[ ]Binding Shift=",          u"  Bind Shift Mode=Bind Shift Parallel",
                                u"  Bind Shift Unit=inch",     u"  Bind Shift Front=0.00",
                                u"  Bind Shift Back=0.00",     u"  [x]Bind Shift Same=",
                                u"[ ]Image Shift=",            u"  Img Shift MFP Setup=Img Shift MFP Driver"};
  // The sample has the shift in inches with three decimals and lists the front and back sides
  // separately.
  const RowList layout = Joined({nup,
                               {u"[ ]Rotate180=", u"Print Type=1-sided", u"Binding Edge=Auto"},
                               bindingShift,
                               {u"  Img Shift MFP Unit=inch", u"  Img Shift MFP Front=", u"    Img Shift MFP Front R=0.000",
                                u"    Img Shift MFP Front B=0.000", u"  Img Shift MFP Back=",
                                u"    Img Shift MFP Back L=0.000", u"    Img Shift MFP Back B=0.000",
                                u"  [ ]Img Shift MFP Auto="}});
  // With the back side automatic its three rows disappear and only the ticked automatic row
  // remains. Printing as a booklet adds the booklet rows, and the binding edge loses its text.
  const RowList layoutAll = Joined({nup,
                                  {u"[ ]Combination=2 pages in 1", u"[ ]Rotate180=", u"[x]Chapter=",
                                   u"  Chapter Text=1,5-7", u"Print Type=Booklet", u"[ ]Adhesive Bind=",
                                   u"  Booklet Binding=Top binding", u"  [ ]Booklet Border=",
                                   u"Binding Edge="},
                                  bindingShift,
                                  {u"  Img Shift MFP Unit=mm", u"  Img Shift MFP Front=", u"    Img Shift MFP Front L=2.5",
                                   u"    Img Shift MFP Front B=10.0", u"  [x]Img Shift MFP Auto=", u"[ ]TAB Image Shift=",
                                   u"  TAB Image Shift Value=12.5", u"Print Position Setting=Prn Pos Center"}});
  const RowList finisher = {u"[ ]Staple=Off",   u"[ ]Punch=Off",        u"[ ]Folding=Off",
                            u"[ ]Divide Output=", u"  Divide Finish=1",  u"Output Tray=Auto",
                            u"Output Order=Normal", u"Paper Arrangement=Off"};
  // The sample's eight rows are all here in the same order, with those of the optional features
  // between and after them.
  const RowList finisherAll = {u"[ ]Staple=Off",         u"[ ]Punch=Off",           u"[ ]Folding=Off",
                               u"[ ]Center Staple=",     u"[ ]Center Erase=",       u"[ ]Trim=",
                               u"[ ]Divide Output=",     u"  Divide Finish=1",      u"Output Tray=Auto",
                               u"Output Order=Normal",   u"Paper Arrangement=Off",  u"[ ]Pile Mode=",
                               u"[ ]Tandem=",            u"[x]Perfect Binding=",    u"  PB Cover Mode=Blank cover",
                               u"  PB Cover Tray=Tray 1", u"  [ ]PB Cover Duplex=", u"  [ ]PB Cover Triming=",
                               u"  PB Spin Width=5.5"};
  const RowList covers = {u"[ ]Front Cover=Blank", u"  F Cover Tray=Same as Document", u"[ ]Back Cover=Blank",
                          u"  B Cover Tray=Same as Document"};
  RowList lists;
  // Lists 1 and 2 are written out where they are used, because the full case replaces them; 3 to
  // 10 have no list in either case.
  for (int i = 3; i <= 10; ++i) {
    // The number consists of ASCII digits, so widening it character by character gives the same
    // text.
    const std::string n = std::to_string(i);
    lists.push_back(u"  List " + std::u16string(n.begin(), n.end()) + u"=");
  }
  const RowList ohp = {u"[ ]OHP Interleave=Off", u"  OHP Int Tray=Tray 1"};
  const RowList cover = Joined({covers, {u"[ ]Per Page Setting=List 1", u"  List 1=", u"  List 2="}, lists, ohp});
  // A filled list takes over the label: "List 1" becomes "Chapters=Set". The second list exists
  // but has neither a name nor rows, so it keeps its number and reads "Not set".
  const RowList coverAll = Joined({covers,
                                 {u"[x]PI Front Cover=Inserter Tray 1", u"[ ]PI Back Cover=Inserter Tray 2",
                                  u"[x]Per Page Setting=Chapters", u"  Chapters=Set", u"  List 2=Not set"},
                                 lists, ohp});

  struct TabCase {
    int tab;
    bool everything;
    RowList rows;
  };
  // Each tab is listed twice, first as sampled and then with all features on, so rows that must
  // stay the same are checked as well.
  const TabCase cases[] = {
      {kTabBasic, false, basic},       {kTabBasic, true, basicLandscape}, {kTabLayout, false, layout},
      {kTabLayout, true, layoutAll},   {kTabFinisher, false, finisher},    {kTabFinisher, true, finisherAll},
      {kTabCoverPage, false, cover},   {kTabCoverPage, true, coverAll},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "tab " << c.tab << (c.everything ? " with every feature" : " as sampled"));
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    // Built for each case and used only when everything is on. They live to the end of the loop
    // body, past the listing that reads them.
    InterSheetListBlock named{}, empty{};
    std::memcpy(named.szName, u"Chapters", 16);
    // A row count above 0 is what separates "Set" from the "Not set" of the empty block.
    named.nRows = 3;
    DecodedPreset preset{};
    preset.pSettings = s.get();
    // The switches below change the global table, and the sampled case of the next tab needs it
    // unchanged.
    const ModelTable saved = *g_pModelTable;
    if (c.everything) {
      // These settings reach the detail rows: 2 is landscape and nDuplex 3 is a booklet.
      s->nOrientation = 2, s->nDuplex = 3, s->nBookletOrder = 3, s->nBinding = 16, s->bChapterMode = 1;
      std::memcpy(s->szChapterPage, u"1,5-7", 10);
      // Unit 0 gives the millimetre row, and the automatic back side hides that side's own shift
      // rows.
      s->byImageShiftUnit = 0, s->nImgShiftSetting = 0, s->bImgShiftBackAuto = 1;
      // Shifts in millimetres are kept in tenths: 25 to the left shows as 2.5, and 100 downwards
      // on the next line as 10.0.
      s->ImgShiftFronSide.byHShift = 0, s->ImgShiftFronSide.nX = 25;
      s->ImgShiftFronSide.byVShift = 1, s->ImgShiftFronSide.nY = 100;
      // The same tenths apply here: a tab width of 125 shows as 12.5 and a spine width of 55 as
      // 5.5.
      s->nPrintPosition = 1, s->nTABWidth_mm = 125, s->bPerfectBinding = 1, s->nSpinWidth_mm = 55;
      // Ticks the front inserter cover and the per-page setting. The back inserter cover is left
      // off, so one ticked and one empty box are checked side by side.
      s->CoverMFP.bPIFCover = 1, s->CoverMFP.bUsePerPageSet = 1, s->CoverMFP.nPerPageList = 1;
      // Index 0 is shown as list 1 and index 1 as list 2. In the sampled cases both pointers are
      // null, which leaves the list rows without a value.
      preset.pInterSheet[0] = &named;
      preset.pInterSheet[1] = &empty;
      ModelTable& m = *g_pModelTable;
      // The settings alone would not bring up these rows; the model has to offer the features as
      // well.
      m.bChapter = m.bEngine2in1 = m.bAdhesiveBind = m.b4Bind = m.bTABImageShift = m.bPrintPosition = 1;
      m.bCenterStaple = m.bCenterErase = m.bTrim = m.bPileMode = m.bTandem = m.bPerfectBinding = m.bPICover = 1;
    }
    ListShowSettings(c.tab, nullptr, list, &preset);
    *g_pModelTable = saved;
    EXPECT_EQ(Dump(list), c.rows);
  }
}

}  // namespace

namespace {

// Clears the whole field first, so nothing of a longer earlier text remains. At most N - 1
// characters are copied, which leaves the last unit zero as the terminator.
template <size_t N>
void Put(WCHAR (&field)[N], const std::u16string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1) * sizeof(WCHAR));
}

// The watermark, form and stamp tab row by row: the sample preset, then
// settings and model switches that take each block its other ways (which
// stamp block, which overlay kind, numbering or header/footer, the date/time
// and page number kinds, colour rows or none). Lists whose texts the sample
// model does not carry (the driver stamp's, the numbering kinds, the skipped
// pages of the other date/time kind) leave their cells empty. Every case
// ends with the preset's two lists under their separators, whose dashes
// reach the second value only where some row has one.
TEST_F(Summary, TheSamplePresetsStampTabRowByRow) {
  InitShowSettingColumns(list);
  // A case gives only its own rows; the preset's two lists, which are the same in each case, are
  // added in the loop.
  struct TabCase {
    const char* name;
    // Takes settings and model together, as most blocks need both to change form. It is empty for
    // the plain sample.
    std::function<void(OEMDEV&, ModelTable&)> setup;
    std::vector<std::u16string> rows;
  };
  // Shared by two cases: the first adds colour and position rows after it, while the third
  // switches those off in the model and ends with this block.
  const std::vector<std::u16string> headerFooter = {
      u"[ ]Header Footer=", u"  HFE Select Dev Setting=1", u"  HFE Distribution Number=", u"    [x]HFE Print Header=",
      u"    [x]HFE Print Footer=", u"    HFE Start Number=1|(digits as entered)", u"  HFE Pageto Print=All pages"};
  // Between them the cases take the copy protection block through five forms, the overlay block
  // through several kinds and none, and numbering in the place of header and footer.
  const TabCase cases[] = {
      {"the sample preset: device copy protect, host forms, date/time type 1 and header/footer",
       nullptr,
          Joined({{u"[ ]Watermark=",
           u"[ ]Ovl Create=",
           u"[ ]Overlay=",
           u"  Ovl Pages=All Pages",
           u"  Ovl Placement=Behind the content",
           u"[ ]Copy Protect=",
           u"  CPE Print Item=",
           u"      [x]CPE String=Invalid Copy",
           u"      [ ]CPE Date Time=26/12/18",
           u"      [ ]CPE Serial Number=",
           u"      CPE Text Size=Normal",
           u"      CPE Text Angle=Horizontal",
           u"  CPE Composite Method=",
           u"      CPE CP Effect=Text shows on copies",
           u"      CPE CP Placement=Over the content",
           u"      CPE CP Pattern=Pattern 1",
           u"      CPE CP Color=Black",
           u"      CPE CP Density=0",
           u"      CPE CP Contrast=0",
           u"[ ]DPE Date Time=",
           u"  DPE Date Time Format=26/12/18",
           u"  DPE Date Time Pageto Print=All pages",
           u"  DPE Date Time Color=Black",
           u"  DPE Date Time Position=Top left",
           u"[ ]DPE Page Number=",
           u"  DPE Page Num Start Page=1",
           u"  DPE Page Num Start Num=1",
           u"  [x]DPE Page Num Print Cover=Front and back covers",
           u"  DPE Page Num Color=Black",
           u"  DPE Page Num Position=Top left"}, headerFooter,
                  {u"  HFE Text Color=Black",
           u"  HFE Header Position=Centre",
           u"  HFE Footer Position=Centre"}})},
      {"a colour watermark, the driver stamp with its own text, device forms in colour, numbering, date/time type 2",
       [](OEMDEV& s, ModelTable& m) {
         // Switching the watermark on opens its detail rows; in the other cases it is off and
         // shows a single row.
         s.bWmk = 1, Put(s.WmkInfo.szWmkTitle, u"Draft"), Put(s.WmkInfo.szWmkStr, u"DRAFT");
         // In a COLORREF the low byte is red, so 255 reads "Red". The size appears unchanged as
         // 72.
         Put(s.WmkInfo.szFontName, u"Serif"), s.WmkInfo.crColor = 255, s.WmkInfo.wSize = 72;
         // Negative positions and angles have to keep their sign: -10 and -45 appear as they are.
         s.WmkInfo.ptWmkPos.x = -10, s.WmkInfo.ptWmkPos.y = 20, s.WmkInfo.nAngle = -45, s.WmkInfo.bFstPg = 1;
         // With these values the string row shows the preset's own text, "Internal", and the font
         // row the name set on the next line.
         m.nCopyProtect = 256, s.bCopyProtect = 1, s.nFixedStamp = 100, Put(s.szCPText, u"Internal");
         Put(s.szCPFontName, u"Sans");
         // Switch 3 selects device forms. Front and back get different densities, 40 and 60, so
         // rows that mixed up the two sides would be noticed.
         m.nOverlayDlgType = 2, s.nOverlay_Switch_op = 3, s.DevOvlInfo.bDevOvlSurfacePrint = 1;
         s.DevOvlInfo.DevOvlSurface.nDevOvlDensity = 40, s.DevOvlInfo.DevOvlBack.nDevOvlDensity = 60;
         // Turns the shared block into numbering, which replaces the header and footer rows; the
         // start number may be negative.
         m.bHFNumberIsNumber = 1, m.bHFNumberIsHeaderFooter = 0, s.bNumbering = 1, s.nNumberingStartNum = -3;
         m.nDateTimePageDlgType = 2;
       },
          {u"[x]Watermark=Draft",
           u"  WM String=DRAFT",
           u"  WM Font=Serif",
           u"  WM Style=Bold",
           u"  WM Color=Red",
           u"  WM Size=72",
           u"  WM Box=None",
           u"  WM Position=",
           u"    WM Pos X=-10",
           u"    WM Pos Y=20",
           u"  WM Angle=-45",
           u"  [x]WM Transparent=",
           u"  [x]WM First Page=",
           u"  [ ]WM Repeat=",
           u"[x]Copy Protect=",
           u"  CPDE Effect=",
           u"  CPDE Placement=",
           u"  CPDE Pattern=",
           u"  CPDE Color=",
           u"  CPDE String=Internal",
           u"  CPDE Font=Sans",
           u"  CPDE Text Size=",
           u"Overlay Switch=Device Overlay",
           u"  [x]Dev Ovl Surface Print=",
           u"    Dev Ovl Surface Sel Color=Printer setting",
           u"    Dev Ovl Surface Sel Density=40",
           u"    Dev Ovl Surface Sel Placement=Printer setting",
           u"  [x]Dev Ovlback Print=",
           u"    Dev Ovlback Sel Color=Printer setting",
           u"    Dev Ovlback Sel Density=60",
           u"    Dev Ovlback Sel Placement=Printer setting",
           u"  Dev Ovl Pages=All pages",
           u"[x]Numbering=",
           u"    NME Type=",
           u"    NME Pageto Print=All pages",
           u"    NME Start Number=-3",
           u"    NME Color=Black",
           u"[ ]DPE Date Time=",
           u"  DPE Date Time Pageto Print=All pages",
           u"[ ]DPE Page Number=",
           u"  DPE Page Num Skip Pages=",
           u"  DPE Page Num Start Page=1",
           u"  DPE Page Num Start Num=1"}},
      {"type 1 copy protect by stamp in mono, first-page-only forms with other pages, page number sample, plain header/footer",
       [](OEMDEV& s, ModelTable& m) {
         // Mono drops the colour row of the copy protection. With the composite method at 0 the
         // stamp rows for placement and density take the place of the effect, pattern and contrast
         // rows.
         m.nCopyProtectDlgType = 1, m.nCopyProtectColor = 0, s.bCompositeMethod = 0, s.bDistributionNumber = 1;
         // With bDigit at 0 the start number is padded to eight digits, so 42 shows as 00000042.
         // The density keeps its minus sign.
         s.bDigit = 0, s.dwStartNumber = 42, s.nCPE_SS_Density = -2;
         // An nOverlay of 3 means first page only, and bEnable2p then shows as the ticked row for
         // the other pages.
         m.nSoftOverlayDlgType = 2, s.nOverlay = 3, s.bEnable2p = 1;
         // Page number type 2 shows a sample, "P1", in place of the plain start number. The second
         // switch removes the colour rows from both the date and the page number block.
         m.nPageNumberType = 2, m.bDateTimePageColor = 0;
         // Takes away the last three rows of the header and footer block, so the tab ends with the
         // shared seven.
         m.bHeaderFooterColor = 0, m.bHeaderPosition = 0, m.bFooterPosition = 0;
       },
          Joined({{u"[ ]Watermark=",
           u"[ ]Ovl Create=",
           u"[ ]Overlay=",
           u"  Ovl Pages=First Page Only",
           u"  Ovl Placement=Behind the content",
           u"  [x]Ovl Other Pages=",
           u"[ ]Copy Protect=",
           u"  CPE Print Item=",
           u"      [x]CPE String=Invalid Copy",
           u"      [ ]CPE Date Time=26/12/18",
           u"      [ ]CPE Serial Number=",
           u"      [x]CPE Distribution Number=Start number|00000042",
           u"      [ ]CPE Job Number=",
           u"      CPE Text Size=Normal",
           u"      CPE Text Angle=Horizontal",
           u"  CPE Composite Method=",
           u"      CPE Stamp=",
           u"      CPE SS Placement=Over the content",
           u"      CPE SS Density=-2",
           u"[ ]DPE Date Time=",
           u"  DPE Date Time Format=26/12/18",
           u"  DPE Date Time Pageto Print=All pages",
           u"  DPE Date Time Position=Top left",
           u"[ ]DPE Page Number=",
           u"  DPE Page Num Start Page=1",
           u"  DPE Page Num Start Num2=P1",
           u"  [x]DPE Page Num Print Cover=Front and back covers",
           u"  DPE Page Num Position=Top left"}, headerFooter})},
      {"copy security of the repeatable stamp in colour",
       [](OEMDEV& s, ModelTable& m) {
         // Option 4 is the repeatable stamp. With bDigit at 1 the start number 7 is shown without
         // padding.
         m.nCopyProtect = 2, s.bCopyProtect = 1, s.nCSE_CopyProtectOp = 4, s.bDigit = 1, s.dwStartNumber = 7;
         // Switches off overlays, date and page numbers, and header and footer, so only the
         // watermark and copy security rows remain before the lists.
         m.bOverlay = 0, m.bDateTimePage = 0, m.bHFNumberIsHeaderFooter = 0;
       },
          {u"[ ]Watermark=",
           u"[x]Copy Security=Repeatable stamp",
           u"  CSE Type=",
           u"      [x]CSE String=",
           u"      [ ]CSE Date Time=26/12/18",
           u"      [ ]CSE Serial Number=",
           u"      [ ]CSE Distribution Number=Start number|7",
           u"      [ ]CSE Job Number=",
           u"  CSE Detail=",
           u"      CSE Text Size=Normal",
           u"      CSE Text Angle=0 degrees",
           u"      CSE CP Color=Black",
           u"      CSE CP Density=0",
           u"      CSE CP Placement=In front of the page"}},
      {"copy guard in mono beside forms stored in the device",
       [](OEMDEV& s, ModelTable& m) {
         // Option 1 is the copy guard, which has contrast, pattern and effect rows that the
         // repeatable stamp lacks. In mono its colour row is missing.
         m.nCopyProtect = 2, m.nCopyProtectColor = 0, s.nCSE_CopyProtectOp = 1;
         // With overlay type 0 the overlay block shrinks to its one on/off row.
         m.nOverlayDlgType = 0, m.bDateTimePage = 0, m.bHFNumberIsHeaderFooter = 0;
       },
          {u"[ ]Watermark=",
           u"[ ]Overlay=",
           u"[ ]Copy Security=Copy guard",
           u"  CSE Type=",
           u"      [x]CSE String=",
           u"      [ ]CSE Date Time=26/12/18",
           u"      [ ]CSE Serial Number=",
           u"      [ ]CSE Distribution Number=Start number|1",
           u"      [ ]CSE Job Number=",
           u"  CSE Detail=",
           u"      CSE Text Size=Normal",
           u"      CSE Text Angle=0 degrees",
           u"      CSE CP Density=0",
           u"      CSE CP Contrast=0",
           u"      CSE CP Placement=In front of the page",
           u"      CSE CP Pattern=Pattern 1",
           u"      CSE CP Effect=Embossed text"}},
  };
  const std::u16string dashes(60, u'-');
  // The trace names the case, since the comparison of whole lists would not say which of the
  // setups failed.
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    // Saved before setup runs, because setup is free to change any switch of the global table.
    const ModelTable saved = *g_pModelTable;
    if (c.setup) c.setup(*s, *g_pModelTable);
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(kTabWatermarkForms, nullptr, list, &preset);
    *g_pModelTable = saved;
    std::vector<std::u16string> expected = c.rows;
    // Derived from the expected rows: a bar stands for text in the third column. The device form
    // case has none, so its separators have dashes in two columns; a start number with a digit
    // note brings the third.
    const bool second = std::any_of(expected.begin(), expected.end(),
                                    [](const std::u16string& r) { return r.find(u'|') != std::u16string::npos; });
    const std::u16string separator = dashes + u"=" + dashes + (second ? u"|" + dashes : u"");
    // The preset has neither watermarks nor forms, so both headings stand without entries, each
    // behind its separator.
    for (const std::u16string& r : {separator, std::u16string(u"WM List="), separator, std::u16string(u"Ovl List=")})
      expected.push_back(r);
    EXPECT_EQ(Dump(list), expected);
  }
}

}  // namespace

namespace {

// The paper rows of the Basic tab name the preset's paper and output paper;
// a user size carries its measures in the preset's own unit (millimetres in
// tenths, inches in thousandths on a model that figures papers that way,
// else in hundredths), read from the preset and not from the sheet.
TEST_F(Summary, PaperRowsMeasureTheUserSizeInThePresetsUnit) {
  InitShowSettingColumns(list);
  // Settings are applied on top of a common user size, so a case states only what it changes.
  struct PaperCase {
    const char* name;
    std::function<void(OEMDEV&)> settings;
    // Decides the scale of inch sizes: thousandths when true, hundredths when false. Millimetre
    // sizes are in tenths whatever it says.
    bool mfpFigures;
    const char16_t* paper;
    const char16_t* output;
  };
  // With thousandths, 8500 gives 8.5; with hundredths, 850 gives the same 8.5. Trailing zeros are
  // dropped, so 2970 tenths of a millimetre read 297. The output size is either a special entry
  // such as "Auto", a named paper, or a user size with a unit of its own.
  const PaperCase cases[] = {
      {"millimetres", [](OEMDEV&) {}, true, u"Custom Size (210.5x297mm)", u"Same as Original Size"},
      {"thousandths of an inch", [](OEMDEV& s) { s.byUnitInUserDefPaper = 1; }, true, u"Custom Size (8.5x11\")",
       u"Same as Original Size"},
      {"hundredths of an inch",
       [](OEMDEV& s) { s.byUnitInUserDefPaper = 1, s.sizInUserDefPaperIN.cx = 850, s.sizInUserDefPaperIN.cy = 1100; },
       false, u"Custom Size (8.5x11\")", u"Same as Original Size"},
      {"automatic output", [](OEMDEV& s) { s.nOutPaperSize = 356; }, true, u"Custom Size (210.5x297mm)", u"Auto"},
      {"twice the original", [](OEMDEV& s) { s.nOutPaperSize = 358; }, true, u"Custom Size (210.5x297mm)",
       u"Twice the Original Size"},
      {"output paper by its output-table name", [](OEMDEV& s) { s.nOutPaperSize = 9; }, true,
       u"Custom Size (210.5x297mm)", u"A4 (210 x 297 mm)"},
      {"output user size in millimetres",
       [](OEMDEV& s) {
         // 256 is the user size for output as well: 1000 and 1485 tenths read 100x148.5mm, while
         // the original keeps its own measures.
         s.nOutPaperSize = 256, s.byUnitOutUserDefPaper = 0;
         s.sizOutUserDefPaperMM.cx = 1000, s.sizOutUserDefPaperMM.cy = 1485;
       },
       true, u"Custom Size (210.5x297mm)", u"Custom Size (100x148.5mm)"},
      {"output user size in inches",
       [](OEMDEV& s) {
         // The original stays in millimetres while the output is in inches, so the two units have
         // to be read separately: 4000 and 6250 thousandths read 4x6.25.
         s.nOutPaperSize = 256, s.byUnitOutUserDefPaper = 1;
         s.sizOutUserDefPaperIN.cx = 4000, s.sizOutUserDefPaperIN.cy = 6250;
       },
       true, u"Custom Size (210.5x297mm)", u"Custom Size (4x6.25\")"},
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<OEMDEV>(g_DefaultDocSettings);
    // Makes the original a user size in millimetres, which the first case lists unchanged.
    s->nPaperSize = 256, s->byUnitInUserDefPaper = 0;
    s->sizInUserDefPaperMM.cx = 2105, s->sizInUserDefPaperMM.cy = 2970;
    // The inch fields describe another size than the millimetre fields, so reading the wrong pair
    // would show in the text.
    s->sizInUserDefPaperIN.cx = 8500, s->sizInUserDefPaperIN.cy = 11000;
    // Has to follow the common values, because a case overrides some of them.
    c.settings(*s);
    const ModelTable saved = *g_pModelTable;
    // Set in each case, so the result does not depend on what the sample model says.
    g_pModelTable->bPaperFigureMFP = c.mfpFigures;
    DecodedPreset preset{};
    preset.pSettings = s.get();
    ListShowSettings(kTabBasic, nullptr, list, &preset);
    *g_pModelTable = saved;
    const std::vector<std::u16string> rows = Dump(list);
    // Both rows are checked in each case, so an output setting that disturbed the original size
    // would be caught too.
    EXPECT_EQ(RowOf(rows, u"Original Size"), u"Original Size=" + std::u16string(c.paper));
    EXPECT_EQ(RowOf(rows, u"Output Size"), u"Output Size=" + std::u16string(c.output));
  }
}

}  // namespace
