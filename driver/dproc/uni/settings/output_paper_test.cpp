#include "settings/output_paper.h"

#include <string>

#include "dproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A model table whose paper list is given by the test; it stands in for the
// process-wide table while the test runs.
class OutputPaper : public ::testing::Test {
 protected:
  void SetUp() override {
    Add("A4", 9, 2100, 2970);
    Add("A3", 8, 2970, 4200, "a4", 2100, 2970);  // one A3 sheet holds two A4 pages
    Add("Letter", 1, 2159, 2794);
    Add("Tabloid", 3, 2794, 4318, "LETTER", 2159, 2794);
    Add("Ledger2", 4, 2794, 4318, "Letter", 2000, 2700);  // a later match is never taken
    Add("B5", 13, 1820, 2570);
    Add("UserPaper", 256, 1000, 1480);
    list_.back().rcPrintable[0] = 42;
    list_.back().Flags[2] = 7;
    Publish();
  }
  void TearDown() override { g_pModelTable = saved_; }

  void Add(const char* key, INT32 id, INT32 w, INT32 l, const char* twiceOf = nullptr, INT32 hw = 0, INT32 hl = 0) {
    PaperSizeEntry p{};
    p.cbSize = sizeof(p);
    std::strncpy(p.szKey, key, sizeof(p.szKey) - 1);
    p.nId = id;
    p.nWidth = w;
    p.nLength = l;
    p.rcPrintable[0] = p.rcPrintable[1] = p.rcPrintable[2] = p.rcPrintable[3] = id;
    if (twiceOf) {
      p.bDoubled = 1;
      std::strncpy(p.szDoubledKey, twiceOf, sizeof(p.szDoubledKey) - 1);
      p.DoubledValues[0] = id + 100;
      p.DoubledValues[1] = hw;
      p.DoubledValues[2] = hl;
    }
    list_.push_back(p);
  }
  void Publish() {
    end_ = list_;
    end_.push_back(PaperSizeEntry{});
    end_.back().cbSize = sizeof(PaperSizeEntry);
    mt_.pPaperSizeList = end_.data();
    saved_ = g_pModelTable;
    g_pModelTable = &mt_;
  }
  static OEMDEV Settings(INT16 paper, INT16 out) {
    OEMDEV s{};
    s.nPaperSize = paper;
    s.nOutPaperSize = out;
    return s;
  }

  std::vector<PaperSizeEntry> list_, end_;
  ModelTable mt_{};
  ModelTable* saved_ = nullptr;
};

TEST_F(OutputPaper, EffectiveOutputPaper) {
  struct Case {
    INT16 paper, out, want;
  } cases[] = {
      {9, kOutPaperAuto, 9},    {9, kUsePaperSize, 9},    {9, 13, 13},
      {9, kPaperSizeTwice, 8},  // A3 names A4 (compared without regard to case)
      {1, kPaperSizeTwice, 3},  // the first record in table order that names Letter
      {13, kPaperSizeTwice, 13},  // nothing names B5: B5 itself
      {77, kPaperSizeTwice, 77},  // no record at all: the paper itself
      {256, kPaperSizeTwice, 256}, {0x1003, kPaperSizeTwice, 0x1003}, {515, kPaperSizeTwice, 515},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetEffectiveOutPaperSize(&mt_, c.paper, c.out), c.want) << c.paper << " " << c.out;
  EXPECT_EQ(FindPaperSizeTwice(&mt_, 77), 0);
  EXPECT_EQ(FindPaperSizeTwice(&mt_, 512), 512);
  EXPECT_EQ(FindPaperRecord(&mt_, 13)->nWidth, 1820);
  EXPECT_EQ(FindPaperRecord(&mt_, 14), nullptr);
  EXPECT_EQ(FindPaperRecord(nullptr, 9), nullptr);
}

TEST_F(OutputPaper, OutputPaperExtent) {
  struct Case {
    const char* what;
    INT16 paper, out;
    INT16 inUser[2], outUser[2], outPaper[2], server[2];
    int ok;
    INT32 w, l;
  } cases[] = {
      {"model paper", 9, kUsePaperSize, {}, {}, {}, {}, 1, 2100, 2970},
      {"doubled model paper keeps its own size", 9, kPaperSizeTwice, {}, {}, {}, {}, 1, 2970, 4200},
      {"undoubled paper is not doubled", 13, kPaperSizeTwice, {}, {}, {}, {}, 1, 1820, 2570},
      {"output paper of its own", 9, 1, {}, {}, {}, {}, 1, 2159, 2794},
      {"no record", 9, 99, {}, {}, {}, {}, 0, -1, -1},
      {"user paper twice", 256, kPaperSizeTwice, {2100, 2970}, {5, 5}, {}, {}, 1, 2970, 4200},
      {"user paper as output", 9, 256, {1, 1}, {1500, 2000}, {}, {}, 1, 1500, 2000},
      {"user paper as paper", 256, kOutPaperAuto, {1200, 1300}, {9, 9}, {}, {}, 1, 1200, 1300},
      {"custom paper used as paper", 0x1002, kUsePaperSize, {}, {}, {11, 12}, {2000, 2500}, 1, 2000, 2500},
      {"custom paper as output", 9, 0x1002, {}, {}, {1800, 2400}, {1, 1}, 1, 1800, 2400},
      {"server form twice", 514, kPaperSizeTwice, {}, {}, {3, 3}, {1000, 1500}, 1, 1500, 2000},
  };
  for (const Case& c : cases) {
    OEMDEV s = Settings(c.paper, c.out);
    s.sizInUserDefPaperMM.cx = c.inUser[0];
    s.sizInUserDefPaperMM.cy = c.inUser[1];
    s.sizOutUserDefPaperMM.cx = c.outUser[0];
    s.sizOutUserDefPaperMM.cy = c.outUser[1];
    s.sizOutPaper.cx = c.outPaper[0];
    s.sizOutPaper.cy = c.outPaper[1];
    s.sizServerPaper.cx = c.server[0];
    s.sizServerPaper.cy = c.server[1];
    INT32 w = -1, l = -1;
    EXPECT_EQ(GetOutPaperExtent(nullptr, &s, &w, &l), c.ok) << c.what;
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(l, c.l) << c.what;
  }
}

TEST_F(OutputPaper, HalfSheetExtent) {
  OEMDEV s = Settings(256, 256);
  s.sizPaper.cx = 2100;
  s.sizPaper.cy = 2971;
  s.sizOutPaper.cx = 3000;
  s.sizOutPaper.cy = 4000;
  HalfSheetExtent e{};
  // A special id halves the length with truncation; the block is the user paper's.
  ASSERT_EQ(GetHalfSheetExtent(&mt_, 256, FALSE, &s, nullptr, nullptr, &e), 1);
  EXPECT_EQ(e.nWidth, 1485);
  EXPECT_EQ(e.nLength, 2100);
  INT32 printable[4];
  std::memcpy(printable, e.Printable, sizeof(printable));
  EXPECT_EQ(printable[0], 42);
  INT32 flags[3];
  std::memcpy(flags, e.Printable + 152, sizeof(flags));
  EXPECT_EQ(flags[2], 7);
  ASSERT_EQ(GetHalfSheetExtent(&mt_, 0x1005, TRUE, &s, nullptr, nullptr, &e), 1);
  EXPECT_EQ(e.nWidth, 2000);
  EXPECT_EQ(e.nLength, 3000);
  // A doubled record gives its half-sheet page; the block is its own.
  ASSERT_EQ(GetHalfSheetExtent(&mt_, 8, FALSE, &s, nullptr, nullptr, &e), 1);
  EXPECT_EQ(e.nWidth, 2100);
  EXPECT_EQ(e.nLength, 2970);
  std::memcpy(printable, e.Printable, sizeof(printable));
  EXPECT_EQ(printable[0], 8);
  EXPECT_EQ(GetHalfSheetExtent(&mt_, 8, FALSE, &s, nullptr, nullptr, nullptr), 1);
  // No record, or a record that is not doubled: 0 with a cleared output.
  for (INT16 id : {INT16(9), INT16(99)}) {
    std::memset(&e, 0xab, sizeof(e));
    EXPECT_EQ(GetHalfSheetExtent(&mt_, id, FALSE, &s, nullptr, nullptr, &e), 0) << id;
    EXPECT_EQ(e.nWidth, 0);
    EXPECT_EQ(e.Printable[100], 0);
  }
}

TEST_F(OutputPaper, HalfSheetNeedsTheUserPaperRecord) {
  list_.pop_back();
  TearDown();
  Publish();
  OEMDEV s = Settings(256, 256);
  EXPECT_EQ(GetHalfSheetExtent(&mt_, 256, FALSE, &s, nullptr, nullptr, nullptr), 0);
}

TEST_F(OutputPaper, BookletSheetExtent) {
  struct Case {
    const char* what;
    INT32 byDriver;
    BYTE duplex, layout, perfect;
    INT16 paper, out;
    int ok;
    INT32 w, l;
  } cases[] = {
      {"plain duplex", 0, 1, 0, 0, 8, kUsePaperSize, 0, 0, 0},
      {"booklet on A3", 0, 3, 0, 0, 8, kUsePaperSize, 1, 2100, 2970},
      {"booklet, A4 twice", 0, 4, 0, 0, 9, kPaperSizeTwice, 1, 2100, 2970},
      {"booklet imposed by the driver", 1, 3, 0, 0, 8, kUsePaperSize, 0, 0, 0},
      {"layout even when the driver imposes", 1, 3, 1, 0, 8, kUsePaperSize, 1, 2100, 2970},
      {"perfect binding on the output size", 0, 0, 0, 1, 9, 256, 1, 2000, 3000},
      {"user paper as paper uses the paper size", 0, 3, 0, 0, 256, kOutPaperAuto, 1, 1485, 2100},
      {"booklet on a paper that is not doubled", 0, 3, 0, 0, 9, kUsePaperSize, 0, 0, 0},
  };
  for (const Case& c : cases) {
    mt_.bBookletByDriver = c.byDriver;
    OEMDEV s = Settings(c.paper, c.out);
    s.nDuplex = c.duplex;
    s.bLayout = c.layout;
    s.bMusenToji = c.perfect;
    s.sizPaper.cx = 2100;
    s.sizPaper.cy = 2971;
    s.sizOutPaper.cx = 3000;
    s.sizOutPaper.cy = 4000;
    HalfSheetExtent e{};
    EXPECT_EQ(GetBookletSheetExtent(nullptr, &s, nullptr, nullptr, &e), c.ok) << c.what;
    EXPECT_EQ(e.nWidth, c.w) << c.what;
    EXPECT_EQ(e.nLength, c.l) << c.what;
  }
}

}  // namespace

namespace {

TEST(OutputPaperSample, DoubledPapersOfTheSampleModel) {
  const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
  AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  EXPECT_EQ(GetEffectiveOutPaperSize(g_pModelTable, 9, kPaperSizeTwice), 8);  // A4 twice: A3
  EXPECT_EQ(GetEffectiveOutPaperSize(g_pModelTable, 1, kPaperSizeTwice), 1);  // nothing holds two Letter pages
  OEMDEV s{};
  s.nPaperSize = 9;
  s.nOutPaperSize = kPaperSizeTwice;
  s.bLayout = 1;
  INT32 w = 0, l = 0;
  ASSERT_TRUE(GetOutPaperExtent(nullptr, &s, &w, &l));
  EXPECT_EQ(w, 2970);
  EXPECT_EQ(l, 4200);
  HalfSheetExtent e{};
  ASSERT_TRUE(GetBookletSheetExtent(nullptr, &s, nullptr, nullptr, &e));
  EXPECT_EQ(e.nWidth, 2100);
  EXPECT_EQ(e.nLength, 2970);
  DetachLibrary();
}

}  // namespace
