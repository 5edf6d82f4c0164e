#include "settings/paper_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "constraints/cst_binding.h"
#include "constraints/custom_paper.h"
#include "constraints/rule_eval.h"
#include "files/settings_file.h"
#include "model/device_options.h"
#include "model/disp_strings.h"
#include "model/paper_list.h"
#include "plat/gdi.h"
#include "settings/dmode_exports.h"
#include "settings/output_paper.h"
#include "settings/sheet_context.h"
#include "settings/stamp_texts.h"
#include "user/template_builder.h"

namespace {

template <typename T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

void SetKey(WCHAR (&dst)[32], const std::u16string& s) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, s.data(), std::min<size_t>(s.size(), 31) * sizeof(WCHAR));
}

SheetPaperEntry SheetPaper(INT32 id, INT32 w, INT32 l, INT32 wUm = 0, INT32 lUm = 0) {
  SheetPaperEntry e{};
  e.cbSize = sizeof(e);
  std::snprintf(e.szKey, sizeof e.szKey, "Custom%d", id);
  e.nValue = id;
  e.nWidth = w;
  e.nLength = l;
  e.nWidthUm = wUm;
  e.nLengthUm = lUm;
  return e;
}

// A model with three papers and every user-size range, standing in for the
// process-wide table, and a document sheet whose UI state holds the two
// custom paper lists.
class PaperGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    Add("A4", 9, 2100, 2970, {42, 43, 44, 45});
    Add("A3", 8, 2970, 4200, {40, 40, 40, 40});
    papers_.back().bDoubled = 1;  // one A3 sheet holds two A4 pages
    std::strcpy(papers_.back().szDoubledKey, "A4");
    papers_.back().DoubledValues[1] = 2100;
    papers_.back().DoubledValues[2] = 2970;
    Add("Letter", 1, 2159, 2794, {50, 50, 50, 50});
    papers_.emplace_back();
    papers_.back().cbSize = sizeof(PaperSizeEntry);
    mt_.pPaperSizeList = papers_.data();
    const INT32 user[4] = {10, 20, 30, 40};
    std::memcpy(mt_.rcUserPaperPrintable, user, sizeof user);
    // Regular 900-3000 x 1400-4320; long 900-3000 x 4000-12000; large
    // 900-3300 x 1400-4870; overall 900-3300 x 1400-12000.
    mt_.wUserPaperWidthMin = 900, mt_.wUserPaperWidthMax = 3000;
    mt_.wUserPaperLengthMin = 1400, mt_.wUserPaperLengthMax = 4320;
    mt_.bUseLongLengthPaper = 1;
    mt_.wLongPaperWidthMin = 900, mt_.wLongPaperWidthMax = 3000;
    mt_.wLongPaperLengthMin = 4000, mt_.wLongPaperLengthMax = 12000;
    mt_.bUseLargeCustomPaper = 1;
    mt_.wLargePaperWidthMin = 900, mt_.wLargePaperWidthMax = 3300;
    mt_.wLargePaperLengthMin = 1400, mt_.wLargePaperLengthMax = 4870;
    mt_.nUserPaperWidthMin = 900, mt_.nUserPaperWidthMax = 3300;
    mt_.nUserPaperLengthMin = 1400, mt_.nUserPaperLengthMax = 12000;
    saved_ = g_pModelTable;
    g_pModelTable = &mt_;

    block_.assign(sheet::kDocBlockBytes, 0);
    block_[0] = 1, block_[1] = 1;
    uips_.pOEMDM = &s_;
    Put(block_, sheet::kDocOemUipsParam, &uips_);
    psp_.dwSize = sizeof psp_;
    psp_.lParam = reinterpret_cast<LPARAM>(block_.data());
  }
  void TearDown() override {
    g_pModelTable = saved_;
    g_CustomPaperSelection = -1;
  }

  void Add(const char* key, INT32 id, INT32 w, INT32 l, std::vector<INT32> margins) {
    PaperSizeEntry p{};
    p.cbSize = sizeof(p);
    std::strncpy(p.szKey, key, sizeof(p.szKey) - 1);
    p.nId = id;
    p.nWidth = w;
    p.nLength = l;
    std::memcpy(p.rcPrintable, margins.data(), sizeof p.rcPrintable);
    papers_.push_back(p);
  }
  // Points the sheet's list of one side at entries (ended by an empty entry).
  void SetSheetList(BOOL output, std::vector<SheetPaperEntry>& list) {
    const size_t at = sheet::kDocUiState + (output ? sheet::kUiOutPaperList : sheet::kUiInPaperList);
    const SheetPaperEntry* p = list.empty() ? nullptr : list.data();
    Put(block_, at, p);
    Put(block_, at + sizeof(p), INT32(list.empty() ? 0 : list.size() - 1));
  }
  BYTE* UiState() { return block_.data() + sheet::kDocUiState; }

  std::vector<PaperSizeEntry> papers_;
  ModelTable mt_{};
  ModelTable* saved_ = nullptr;
  OEMDEV s_{};
  OEMUIPSPARAM uips_{};
  std::vector<BYTE> block_;
  PROPSHEETPAGEW psp_{};
};

TEST_F(PaperGeometry, DimensionsOfEachKindOfPaper) {
  s_.sizInUserDefPaperMM.cx = 1000, s_.sizInUserDefPaperMM.cy = 1480;
  s_.sizOutUserDefPaperMM.cx = 1200, s_.sizOutUserDefPaperMM.cy = 1800;
  s_.sizOutPaper.cx = 2500, s_.sizOutPaper.cy = 3500;
  s_.sizServerPaper.cx = 2159, s_.sizServerPaper.cy = 3556;
  struct Case {
    INT32 id;
    BOOL output;
    int ok;
    LONG w, l;
    RECT margins;
  } cases[] = {
      {9, FALSE, 1, 2100, 2970, {42, 43, 44, 45}},
      {1, TRUE, 1, 2159, 2794, {50, 50, 50, 50}},
      {256, FALSE, 1, 1000, 1480, {10, 20, 30, 40}},
      {256, TRUE, 1, 1200, 1800, {10, 20, 30, 40}},
      {0x1001, TRUE, 1, 2500, 3500, {10, 20, 30, 40}},
      {0x1001, FALSE, 1, 2159, 3556, {10, 20, 30, 40}},
      {515, FALSE, 1, 2159, 3556, {10, 20, 30, 40}},
      {77, FALSE, 0, -1, -1, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SIZE size{-1, -1};
    RECT margins{-1, -1, -1, -1};
    EXPECT_EQ(GetPaperDimensions(nullptr, &s_, nullptr, c.id, c.output, &size, &margins), c.ok) << c.id;
    EXPECT_EQ(size.cx, c.w) << c.id;
    EXPECT_EQ(size.cy, c.l) << c.id;
    EXPECT_EQ(margins.left, c.margins.left) << c.id;
    EXPECT_EQ(margins.top, c.margins.top) << c.id;
    EXPECT_EQ(margins.right, c.margins.right) << c.id;
    EXPECT_EQ(margins.bottom, c.margins.bottom) << c.id;
  }
  EXPECT_EQ(GetPaperDimensions(nullptr, nullptr, nullptr, 256, FALSE, nullptr, nullptr), 0);
}

TEST_F(PaperGeometry, SheetDimensionsInMicrometres) {
  std::vector<SheetPaperEntry> in{SheetPaper(0x1002, 2159, 2794, 215900, 279401), SheetPaper(0x1003, 1000, 1500),
                                  SheetPaper(515, 1000, 1500, 0, 150050), SheetPaperEntry{}};
  std::vector<SheetPaperEntry> out{SheetPaper(0x1004, 3000, 4000), SheetPaperEntry{}};
  SIZE size{};
  // Without a list of that side nothing is known, not even a model paper.
  EXPECT_EQ(GetPaperDimensionsOfSheet(&psp_, nullptr, &s_, 9, FALSE, &size), 0);
  SetSheetList(FALSE, in);
  SetSheetList(TRUE, out);
  struct Case {
    const char* what;
    BOOL mfp;
    INT32 inchW, inchL, mmW, mmL;
    INT32 id;
    BOOL output;
    int ok;
    LONG w, l;
  } cases[] = {
      {"model paper", 0, 0, 0, 0, 0, 9, FALSE, 1, 210000, 297000},
      {"exact custom size", 0, 0, 0, 0, 0, 0x1002, FALSE, 1, 215900, 279401},
      {"custom size in tenths", 0, 0, 0, 0, 0, 0x1003, FALSE, 1, 100000, 150000},
      {"server paper, one exact side", 0, 0, 0, 0, 0, 515, FALSE, 1, 100000, 150050},
      {"output list", 0, 0, 0, 0, 0, 0x1004, TRUE, 1, 300000, 400000},
      {"not in the list of that side", 0, 0, 0, 0, 0, 0x1004, FALSE, 0, -1, -1},
      {"unknown model paper", 0, 0, 0, 0, 0, 77, FALSE, 0, -1, -1},
      {"A4 in thousandths of an inch", 1, 8268, 11693, 2100, 2970, 256, FALSE, 1, 210007, 297002},
      {"A4 in hundredths of an inch", 0, 827, 1169, 2100, 2970, 256, FALSE, 1, 210000, 297000},
      {"inches that disagree", 1, 8500, 11693, 2100, 2970, 256, FALSE, 1, 210000, 297002},
      {"output user size", 1, 8268, 11693, 2100, 2970, 256, TRUE, 1, 210007, 297002},
  };
  for (const Case& c : cases) {
    mt_.bPaperFigureMFP = c.mfp;
    s_ = OEMDEV{};
    if (c.output) {
      s_.sizOutUserDefPaperIN.cx = c.inchW, s_.sizOutUserDefPaperIN.cy = c.inchL;
      s_.sizOutUserDefPaperMM.cx = INT16(c.mmW), s_.sizOutUserDefPaperMM.cy = INT16(c.mmL);
    } else {
      s_.sizInUserDefPaperIN.cx = c.inchW, s_.sizInUserDefPaperIN.cy = c.inchL;
      s_.sizInUserDefPaperMM.cx = INT16(c.mmW), s_.sizInUserDefPaperMM.cy = INT16(c.mmL);
    }
    size = {-1, -1};
    EXPECT_EQ(GetPaperDimensionsOfSheet(&psp_, nullptr, &s_, c.id, c.output, &size), c.ok) << c.what;
    EXPECT_EQ(size.cx, c.w) << c.what;
    EXPECT_EQ(size.cy, c.l) << c.what;
  }
}

TEST_F(PaperGeometry, UserSizeClassesAtTheirLimits) {
  struct Case {
    INT32 w, l;
    int cls;
  } cases[] = {
      {900, 1400, 1},   {3000, 3999, 1},  {2100, 2970, 1},
      {1000, 4200, 2},  // inside the regular and the long-length range
      {3000, 12000, 2}, {2100, 12001, 0},  // past the overall length limit
      {3001, 2000, 3},  {3300, 4870, 3},   {3301, 2000, 0}, {3300, 4871, 0},
      {899, 2000, 0},   {2000, 1399, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyUserPaperSize(&mt_, c.w, c.l), c.cls) << c.w << "x" << c.l;
  mt_.bUseLongLengthPaper = 0;
  EXPECT_EQ(ClassifyUserPaperSize(&mt_, 1000, 4200), 1) << "regular once the long range is gone";
  mt_.bUseLargeCustomPaper = 0;
  EXPECT_EQ(ClassifyUserPaperSize(&mt_, 3001, 2000), 0);
  EXPECT_EQ(ClassifyUserPaperSize(nullptr, 2100, 2970), 0);
}

TEST_F(PaperGeometry, UserSizeRanges) {
  mt_.nUserPaperWidthMin = 1000, mt_.nUserPaperWidthMax = 3200;
  mt_.nUserPaperLengthMin = 1500, mt_.nUserPaperLengthMax = 10000;
  SIZE lo, hi;
  auto range = [&] { return std::vector<LONG>{lo.cx, lo.cy, hi.cx, hi.cy}; };
  GetUserPaperSizeRange(&mt_, &lo, &hi);
  EXPECT_EQ(range(), (std::vector<LONG>{1000, 1500, 3000, 10000}));
  GetUserPaperSizeRangeWithLarge(&mt_, &lo, &hi);
  EXPECT_EQ(range(), (std::vector<LONG>{1000, 1500, 3200, 10000}));
  GetPaperExtentRange(nullptr, &lo, &hi);  // the exports' range is the one with the large papers
  EXPECT_EQ(range(), (std::vector<LONG>{1000, 1500, 3200, 10000}));
  mt_.bUseLongLengthPaper = 0;
  GetUserPaperSizeRange(&mt_, &lo, &hi);
  EXPECT_EQ(range(), (std::vector<LONG>{1000, 1500, 3000, 4320}));
}

TEST_F(PaperGeometry, FitZoom) {
  struct Case {
    const char* what;
    INT16 paper, out;
    BYTE duplex;
    INT16 userW, userL;
    int zoom;
  } cases[] = {
      {"A4 onto A3", 9, 8, 0, 0, 0, 143},
      {"A4 onto Letter", 9, 1, 0, 0, 0, 93},
      {"user size onto A4", 256, 9, 0, 1000, 1480, 203},
      {"booklet of A3 pages", 8, kUsePaperSize, 3, 0, 0, 70},
      {"same paper without booklet", 9, kOutPaperAuto, 0, 0, 0, 100},
      {"twice the paper", 9, kPaperSizeTwice, 3, 0, 0, 100},
      {"unknown document paper", 77, 9, 0, 0, 0, 100},
      {"unknown output paper", 9, 78, 0, 0, 0, 100},
      {"no printable area", 256, 9, 0, 0, 0, 100},
      {"output paper without printable area", 9, 256, 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    s_ = OEMDEV{};
    s_.nPaperSize = c.paper;
    s_.nOutPaperSize = c.out;
    s_.nDuplex = c.duplex;
    s_.sizInUserDefPaperMM.cx = c.userW, s_.sizInUserDefPaperMM.cy = c.userL;
    EXPECT_EQ(ComputeFitZoom(nullptr, &s_, nullptr, nullptr), c.zoom) << c.what;
  }
  EXPECT_EQ(ComputeFitZoom(nullptr, nullptr, nullptr, nullptr), 100);
}

TEST_F(PaperGeometry, PrintableWidthOfTheSelectedMachine) {
  std::vector<FeatureOption> machines(3);
  std::strcpy(machines[0].szKey, "MachineA");
  std::strcpy(machines[1].szKey, "MachineAB");
  std::vector<DeviceOptionEntry> options(3);
  std::strcpy(options[0].szKey, "OpOther");
  std::strcpy(options[1].szKey, "OpMachine");
  options[1].pValues = machines.data();
  MachineInfoItem widthA{"PrintableWidth", "2900"}, other{"Speed", "45"}, widthAB{"printablewidth", "3100"};
  std::vector<MachineInfoItem> itemsA{widthA, {}}, itemsNone{other, {}}, itemsAB{other, widthAB, {}};
  std::vector<MachineInfoGroup> groups{{"MachineA", 2, itemsA.data()},
                                       {"MachineAB", 2, itemsNone.data()},  // no width: passed over
                                       {"machineab", 3, itemsAB.data()},
                                       {}};
  mt_.pMachineInfo = groups.data();
  mt_.nMachineInfoCount = INT32(groups.size());
  DeviceOptionEntry* savedOptions = g_pDeviceOptionTable;
  g_pDeviceOptionTable = options.data();
  DevOptionArea area{};
  struct Case {
    INT32 selected;
    INT32 width;
  } cases[] = {{0, 2900}, {1, 3100}, {2, 1234}};  // 2 selects no machine
  for (const Case& c : cases) {
    mt_.nPrintableWidth = 1234;
    area.DevOptionSel[1] = c.selected;
    GetPrintableWidthByMachine(&area, nullptr);
    EXPECT_EQ(mt_.nPrintableWidth, c.width) << c.selected;
  }
  std::strcpy(options[1].szKey, "OpNoMachine");
  area.DevOptionSel[1] = 0;
  mt_.nPrintableWidth = 1234;
  GetPrintableWidthByMachine(&area, nullptr);
  EXPECT_EQ(mt_.nPrintableWidth, 1234);
  g_pDeviceOptionTable = savedOptions;
}

TEST_F(PaperGeometry, PageNumberTexts) {
  WCHAR saved[48];
  std::memcpy(saved, g_DispTexts.szPageNumPreview, sizeof saved);
  std::memcpy(g_DispTexts.szPageNumPreview, u"12", sizeof(u"12"));
  struct Case {
    BYTE format;
    INT32 start, chapter;
    std::u16string text;
  } cases[] = {
      {1, 3, 0, u"3/12"}, {2, 3, 0, u"3"},     {3, 3, 0, u"-3-"},         {3, -5, 0, u"--5-"},
      {4, 7, 2, u"2-7"},  {0, 3, 0, u"P3"},    {9, 2147483647, 0, u"P2147483647"},
  };
  WCHAR buffer[kPageNumberTextChars];
  for (const Case& c : cases) {
    s_.DateTimePageNo.bPN_PageNumFormat = c.format;
    s_.DateTimePageNo.nPN_StartNum = c.start;
    s_.DateTimePageNo.nPN_ChapterNum = c.chapter;
    FormatPageNumberText(&s_, buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer), c.text) << int(c.format);
  }
  std::memcpy(g_DispTexts.szPageNumPreview, saved, sizeof saved);
}

// A dialog with the custom paper list box and a text control, whose page
// context is the fixture's sheet.
class PaperDialog : public PaperGeometry {
 protected:
  HWND dlg = nullptr;
  std::vector<CustomPaperEntry> entries = std::vector<CustomPaperEntry>(3);

  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  void Open(bool withList) {
    plat::user::TemplateBuilder t(WS_POPUP, 300, 200, u"Custom paper");
    if (withList) t.Control(kCustomPaperListBox, 0x83, u"", 0, 5, 5, 100, 60);
    t.Control(1200, 0x82, u"", 0, 120, 5, 60, 10);
    dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Proc, 0);
    ASSERT_NE(dlg, nullptr);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp_));
    if (!withList) return;
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].nWidth = INT32(1000 + i);
      entries[i].nLength = INT32(2000 + i);
      const LRESULT at = SendDlgItemMessageW(dlg, kCustomPaperListBox, LB_ADDSTRING, 0, LPARAM(u"paper"));
      SendDlgItemMessageW(dlg, kCustomPaperListBox, LB_SETITEMDATA, WPARAM(at), LPARAM(&entries[i]));
    }
  }
  void TearDown() override {
    if (dlg) DestroyWindow(dlg);
    PaperGeometry::TearDown();
  }
};

TEST_F(PaperDialog, SelectedCustomPaperIsBoundAfterAChange) {
  Open(true);
  std::vector<ConstraintItem> items(3);
  SetKey(items[0].szFeature, u"Paper_Width");
  SetKey(items[1].szFeature, u"Paper_Length");
  g_CustomPaperSelection = -1;
  EXPECT_EQ(GetSelectedCustomPaper(dlg), nullptr);
  g_CustomPaperSelection = 7;  // past the list
  EXPECT_EQ(GetSelectedCustomPaper(dlg), nullptr);
  g_CustomPaperSelection = 1;
  EXPECT_EQ(GetSelectedCustomPaper(dlg), &entries[1]);

  BindConstraintItems(dlg, 0, items.data(), nullptr, nullptr, UiState(), nullptr);
  EXPECT_EQ(items[0].pField, nullptr) << "no change, no binding";
  BindConstraintItems(dlg, 1548, items.data(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(items[0].pField, nullptr) << "no sheet UI state, no binding";
  BindConstraintItems(dlg, 1548, items.data(), nullptr, nullptr, UiState(), nullptr);
  ASSERT_NE(items[0].pField, nullptr);
  ASSERT_NE(items[1].pField, nullptr);
  EXPECT_EQ(ReadItemValue(items[0].pField, items[0]), 1001);
  EXPECT_EQ(ReadItemValue(items[1].pField, items[1]), 2001);
  EXPECT_EQ(items[0].bDeviceSettings, 1);
  WriteItemValue(items[0], items[0].pField, 1500);
  EXPECT_EQ(entries[1].nWidth, 1500);
}

TEST_F(PaperDialog, NoListNoSelection) {
  Open(false);
  g_CustomPaperSelection = 0;
  EXPECT_EQ(GetSelectedCustomPaper(dlg), nullptr);
  EXPECT_EQ(GetSelectedCustomPaper(nullptr), nullptr);
}

TEST_F(PaperDialog, PageNumberTextOfTheSheet) {
  Open(false);
  s_.DateTimePageNo.bPN_PageNumFormat = 3;
  s_.DateTimePageNo.nPN_StartNum = 4;
  SetPageNumberText(dlg, &psp_, 1200);
  WCHAR text[32] = {};
  GetDlgItemTextW(dlg, 1200, text, 32);
  EXPECT_EQ(std::u16string(text), u"-4-");
}

// The custom papers in the rules: an item table with the two paper-size
// items, the user width item and a number item.
class CustomPaperRules : public PaperDialog {
 protected:
  INT16 paper = 9, outPaper = 9;
  std::vector<SheetPaperEntry> inList{SheetPaper(0x1001, 2500, 3000), SheetPaper(0x1002, 3100, 2000),
                                      SheetPaper(0x1003, 0, 3000), SheetPaperEntry{}};
  std::vector<SheetPaperEntry> outList{SheetPaper(0x1001, 2000, 5000), SheetPaperEntry{}};
  std::vector<ConstraintItem> items = std::vector<ConstraintItem>(5);
  ConstraintItem* savedItems = nullptr;

  void SetUp() override {
    PaperDialog::SetUp();
    SetSheetList(FALSE, inList);
    SetSheetList(TRUE, outList);
    Item(0, u"PaperSize", &paper, inList.data());
    Item(1, u"OutPaperSize", &outPaper, outList.data());
    Item(2, u"UserPaper_Width", nullptr, nullptr);
    Item(3, u"OutUserPaper_Length", nullptr, nullptr);
    savedItems = g_pConstraintItems;
    g_pConstraintItems = items.data();
  }
  void TearDown() override {
    g_pConstraintItems = savedItems;
    PaperDialog::TearDown();
  }
  void Item(int i, const std::u16string& key, INT16* field, SheetPaperEntry* list) {
    SetKey(items[size_t(i)].szFeature, key);
    items[size_t(i)].pField = field;
    items[size_t(i)].nValueType = kValueInt16;
    items[size_t(i)].pOptions = reinterpret_cast<FeatureOption*>(list);
  }
};

// Paper ids of the user size, the server papers and the sheet's custom
// papers, against their neighbours and the constraint rules' special option
// values (whose bits include 0x1000).
TEST(PaperIds, RegisteredAndCustomPapers) {
  const struct {
    INT32 id;
    bool registered, custom;
  } cases[] = {
      {256, false, true},     {511, false, false},   {512, true, true},     {521, true, true},
      {522, false, false},    {0x1001, true, true},  {0x1FFF, true, true},  {0xFFEB, true, true},
      {0xFFEC, false, false}, {0xFFEE, false, false}, {0xFFFC, false, false}, {0xFFFF, false, false},
      {9, false, false},      {0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRegisteredPaperId(c.id), c.registered) << std::hex << c.id;
    EXPECT_EQ(IsCustomPaperId(c.id), c.custom) << std::hex << c.id;
  }
}

TEST_F(CustomPaperRules, BothCustomPapers) {
  struct Case {
    int item;
    INT32 a, b;
  } cases[] = {{0, 256, 515}, {0, 0x1001, 256}, {1, 521, 0x1003}, {0, 9, 256}, {0, 256, 522}, {2, 256, 256},
               // The value of a class of user papers is no paper.
               {0, 256, kOptClass}, {1, kOptClass, 0x1001}, {0, kOptClass, kOptClass}};
  const int want[] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(AreBothCustomPapers(items[size_t(cases[i].item)], cases[i].a, cases[i].b), want[i]) << i;
}

TEST_F(CustomPaperRules, DimensionOfTheRegisteredPaper) {
  struct Case {
    const char* what;
    INT16 paper, out;
    int item;
    INT32 value, op;
    int result;
  } cases[] = {
      {"registered width above", 0x1001, 9, 2, 2400, kOpGreater, 1},
      {"registered width equal", 0x1001, 9, 2, 2500, kOpEqual, 1},
      {"registered width not below", 0x1001, 9, 2, 2500, kOpLess, 0},
      {"output length", 9, 0x1001, 3, 5000, kOpEqual, 1},
      {"width of 0 is unknown", 0x1003, 9, 2, 0, kOpEqual, 0},
      {"user size is not registered", 256, 9, 2, 0, kOpGreaterEqual, 0},
      {"not in the option list", 0x1005, 9, 2, 0, kOpGreaterEqual, 0},
      {"not a size item", 0x1001, 9, 0, 0x1001, kOpEqual, 0},
  };
  for (const Case& c : cases) {
    paper = c.paper, outPaper = c.out;
    EXPECT_EQ(CompareCustomPaperDimension(items[size_t(c.item)], c.value, c.op), c.result) << c.what;
  }
  // A paper option list without sizes (the model's own list) gives no dimension.
  std::vector<FeatureOption> plain(2);
  plain[0].cbSize = plain[1].cbSize = sizeof(FeatureOption);
  std::strcpy(plain[0].szKey, "Custom");
  plain[0].nValue = 0x1001;
  items[0].pOptions = plain.data();
  paper = 0x1001;
  EXPECT_EQ(CompareCustomPaperDimension(items[2], 0, kOpGreaterEqual), 0);
}

TEST_F(CustomPaperRules, SizeClassOfTheCurrentPaper) {
  struct Case {
    const char* what;
    const char16_t* feature;
    INT16 paper, out, userW, userL;
    INT32 option;
    int result, registered;
  } cases[] = {
      {"user size of class 1", u"PaperSize", 256, 9, 2100, 2970, kOptUserPaper, 1, 0},
      {"user size is not long", u"PaperSize", 256, 9, 2100, 2970, kOptUserLongPaper, 0, 0},
      {"long user size", u"PaperSize", 256, 9, 2100, 5000, kOptUserLongPaper, 1, 0},
      {"registered paper of class 1", u"PaperSize", 0x1001, 9, 0, 0, kOptUserPaper, 1, 1},
      {"registered large paper", u"PaperSize", 0x1002, 9, 0, 0, kOptUserLargePaper, 1, 1},
      {"registered paper not in the list", u"PaperSize", 0x1009, 9, 0, 0, kOptUserPaper, 0, 1},
      {"output side uses its own list", u"OutPaperSize", 9, 0x1001, 0, 0, kOptUserLongPaper, 1, 1},
      {"model paper", u"PaperSize", 9, 9, 2100, 2970, kOptUserPaper, 0, 0},
      {"other feature", u"Copies", 256, 9, 2100, 2970, kOptUserPaper, 0, 0},
  };
  for (const Case& c : cases) {
    s_ = OEMDEV{};
    s_.nPaperSize = c.paper, s_.nOutPaperSize = c.out;
    s_.sizInUserDefPaperMM.cx = c.userW, s_.sizInUserDefPaperMM.cy = c.userL;
    INT32 registered = -1;
    EXPECT_EQ(IsPaperInSizeClass(UiState(), c.feature, c.option, &s_, &registered), c.result) << c.what;
    EXPECT_EQ(registered, c.registered) << c.what;
  }
}

TEST_F(CustomPaperRules, MarksThePapersOfOneClass) {
  Open(false);
  // The option list holds the user size, two listed papers, one that the
  // sheet's list does not hold, and a model paper.
  std::vector<SheetPaperEntry> options{SheetPaper(256, 0, 0), SheetPaper(0x1001, 0, 0), SheetPaper(0x1002, 0, 0),
                                       SheetPaper(0x1007, 2100, 2970), SheetPaper(9, 2100, 2970), SheetPaperEntry{}};
  items[0].pOptions = reinterpret_cast<FeatureOption*>(options.data());
  s_.sizInUserDefPaperMM.cx = 2100, s_.sizInUserDefPaperMM.cy = 2970;
  MarkCustomPapersOfClass(dlg, items[0], kOptUserPaper, 1);
  const INT32 want1[] = {1, 1, 0, 0, 0};
  for (size_t i = 0; i < std::size(want1); ++i) EXPECT_EQ(options[i].bUnavailable, want1[i]) << i;
  MarkCustomPapersOfClass(dlg, items[0], kOptUserLargePaper, 1);
  EXPECT_EQ(options[2].bUnavailable, 1);
  MarkCustomPapersOfClass(dlg, items[0], kOptUserPaper, 0);
  const INT32 want2[] = {0, 0, 1, 0, 0};
  for (size_t i = 0; i < std::size(want2); ++i) EXPECT_EQ(options[i].bUnavailable, want2[i]) << i;
  MarkCustomPapersOfClass(dlg, items[0], kOptDefaultPaper, 1);  // not a size class
  EXPECT_EQ(options[0].bUnavailable, 0);
}

// The font test of the stamp previews on a memory device context.
class TextPattern : public ::testing::Test {
 protected:
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr, oldBitmap = nullptr;
  HFONT font = nullptr, oldFont = nullptr;
  void* bits = nullptr;
  static constexpr int kSide = 64;

  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = kSide;
    bmi.bmiHeader.biHeight = -kSide;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    std::memset(bits, 0xFF, size_t(kSide) * kSide * 4);
    oldBitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    ASSERT_NE(font, nullptr);
    oldFont = static_cast<HFONT>(SelectObject(dc, font));
  }
  void TearDown() override {
    if (dc) {
      SelectObject(dc, oldFont);
      SelectObject(dc, oldBitmap);
      DeleteDC(dc);
    }
    if (font) DeleteObject(font);
    if (bitmap) DeleteObject(bitmap);
  }
  bool Untouched() const {
    const auto* p = static_cast<const DWORD*>(bits);
    for (int i = 0; i < kSide * kSide; ++i)
      if ((p[i] & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
  }
};

TEST_F(TextPattern, MeasurableFontPassesAtEveryAngleAndDrawsNothing) {
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"DRAFT", 5, &extent));
  struct Case {
    int angle, frameStyle, x, y, w, h;
  } cases[] = {
      {0, 0, 50, 50, kSide, kSide},  {45, 2, 50, 50, kSide, kSide}, {-90, 3, 0, 0, kSide, kSide},
      {370, 1, 100, 100, 2000, 2000}, {-725, 0, 10, 90, 0, 0},        {180, 2, -30, 250, 600, 40},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrawRotatedTextPattern(dc, 300, 300, &tm, extent.cx, TRUE, 0, u"DRAFT", 0, c.angle, c.frameStyle, 20,
                                     c.x, c.y, c.w, c.h),
              1)
        << c.angle;
  EXPECT_TRUE(Untouched());
  EXPECT_EQ(HasCharWidths(dc, u"D\u00e9j\u00e0"), 1);
  EXPECT_EQ(HasCharWidths(dc, u""), 1);
  EXPECT_EQ(HasCharWidths(dc, nullptr), 0);
  EXPECT_EQ(DrawPatternTextLine(dc, 0, 0, &tm, extent.cx, FALSE, 0, nullptr, 0), 0);
}

TEST_F(TextPattern, UnmeasurableTextFailsUnlessTheAreaIsEmpty) {
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  // A device context that cannot measure: every cell fails, so the walk does.
  HDC gone = CreateCompatibleDC(nullptr);
  ASSERT_NE(gone, nullptr);
  DeleteDC(gone);
  EXPECT_EQ(HasCharWidths(gone, u"A"), 0);
  EXPECT_EQ(DrawRotatedTextPattern(gone, 300, 300, &tm, 80, TRUE, 0, u"A", 0, 30, 0, 0, 50, 50, 0, 0), 0);
  EXPECT_EQ(DrawRotatedTextPattern(dc, 300, 300, &tm, 80, TRUE, 0, nullptr, 0, 30, 0, 0, 50, 50, 100, 100), 0);
  // A negative height has no cell at all.
  EXPECT_EQ(DrawRotatedTextPattern(gone, 300, 300, &tm, 80, TRUE, 0, u"A", 0, 30, 0, 0, 50, 50, 100, -1), 1);
}

}  // namespace
