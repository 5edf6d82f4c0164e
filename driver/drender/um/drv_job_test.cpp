// The document and page entry points of the core on a test device: the job
// reaches the spooler only at the end of the document, whole or reported as
// failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "test_pdev.h"

namespace {

// Three pages, each with a hundred filled rectangles (a few kilobytes, so
// the job reaches the spooler in several writes), on a test device; the
// result of DrvEndDoc.
BOOL PrintThreePages(TestPdev& p) {
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  p->settings.devmode.oemdev.nCopies = 1;
  EXPECT_TRUE(DrvStartDoc(&so, const_cast<LPWSTR>(u"three pages"), 7));
  for (int page = 0; page < 3; ++page) {
    EXPECT_TRUE(DrvStartPage(&so));
    for (int i = 0; i < 100; ++i) {
      plat::ddi::Brush brush;
      brush.obj.iSolidColor = 0x010101u * static_cast<ULONG>(i);
      RECTL r{10 + i, 10, 200 + page, 100 + i};
      EXPECT_TRUE(
          DrvBitBlt(&so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush.obj, nullptr, 0xF0F0));
    }
    EXPECT_TRUE(DrvSendPage(&so));
  }
  return DrvEndDoc(&so, 0);
}

TEST(DriverJob, WholeJobReachesTheSpoolerAtTheEnd) {
  TestPdev p;
  SpoolerCapture spooler;
  ASSERT_TRUE(PrintThreePages(p));
  pclxl::Stream s;
  std::string error;
  ASSERT_TRUE(pclxl::ParseJob(spooler.bytes.data(), spooler.bytes.size(), &s, &error)) << error;
  EXPECT_EQ(s.end, spooler.bytes.size());
  EXPECT_TRUE(pclxl::CheckStructure(s).empty());
  int pages = 0, rects = 0;
  for (const auto& o : s.operations) pages += o.op == 0x43, rects += o.op == 0xA0;
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(rects, 300);
}

// A spooler write that fails midway: nothing is handed over after it, and the
// end of the document reports the failure instead of success.
TEST(DriverJob, SpoolerFailureMidwayStopsTheJobAndIsReported) {
  for (int failing : {0, 1, 3}) {
    TestPdev p;
    SpoolerCapture spooler;
    spooler.failAfterCalls = failing;
    EXPECT_FALSE(PrintThreePages(p)) << "call " << failing;
    EXPECT_EQ(spooler.calls, failing + 1) << "a write after the failing call " << failing;
  }
}

// Escape 0x30006 with the tab paper's page pending: a job written directly
// prints it at once as a side of its own (BeginPage, the TABPROCPOST stream,
// EndPage) that the side counter does not count, and clears the request; a
// recorded job keeps the request for its replay.
TEST(DriverJob, TabPaperPageOfItsOwn) {
  for (bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "recorded" : "written directly");
    TestPdev p;
    SpoolerCapture spooler;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
    p->settings.devmode.oemdev.nCopies = 1;
    p->settings.devmode.oemdev.nOrientation = 1;
    p->recording = recorded ? 1 : 0;
    p->sideCounter = 3;
    p->lastDuplex = 0xFF;
    p->tabPaperWords[2] = 1;
    EXPECT_EQ(DrvEscape(&so, 0x30006, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(DrvEscape(&so, 0x30006, 0, nullptr, 0, nullptr), 1u) << "a second request prints nothing";
    FlushJobOutput(p.get());
    EXPECT_EQ(p->sideCounter, 3u);
    EXPECT_EQ(p->tabPaperWords[2], recorded ? 1u : 0u);
    if (recorded) {
      EXPECT_TRUE(spooler.bytes.empty());
      EXPECT_TRUE(p.Take().empty());
      continue;
    }
    pclxl::Stream s;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(spooler.bytes.data(), spooler.bytes.size(), &s, &error, false)) << error;
    std::vector<std::string> ops;
    for (const auto& o : s.operations)
      if (o.op == 0x43 || o.op == 0x44 || o.op == 0x5E || o.op == 0x5F) ops.push_back(pclxl::OperatorName(o.op));
    EXPECT_EQ(ops, (std::vector<std::string>{"BeginPage", "ExecStream", "RemoveStream", "EndPage"}));
  }
}

// An imposed job whose capture stream could not be made is written page by
// page as it is drawn: each side opens at the first page of its group and
// closes when the group is full or the job ends, with the sheet orientation
// and the cells the replay of a recorded job gives the same pages.
TEST(DriverJob, ImposedJobWithoutACaptureStreamIsWrittenDirectly) {
  struct Case {
    const char* name;
    SHORT nNup;
    int sides;        // of five pages
    int orientation;  // of every BeginPage: 0 portrait, 1 landscape
  } cases[] = {{"2-up", 1, 3, 1}, {"4-up", 2, 2, 0}, {"6-up", 3, 1, 1}};
  struct Side {
    int orientation;
    int rects;   // the pages' rectangles on the side
    int scales;  // SetPageScale operators on the side
    bool operator==(const Side&) const = default;
  };
  for (const Case& c : cases) {
    std::vector<Side> sides[2];
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (direct ? ", written directly" : ", recorded"));
      TestPdev p;
      SpoolerCapture spooler;
      SURFOBJ so{};
      so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
      auto& s = p->settings.devmode.oemdev;
      s.nCopies = 1;
      s.nOrientation = 1;
      s.bNup = 1;
      s.nNup = c.nNup;
      ASSERT_TRUE(DrvStartDoc(&so, const_cast<LPWSTR>(u"imposed"), 7));
      if (direct) {
        // What the first page's BeginJob leaves when the capture stream
        // cannot be made: recording asked for, no capture stream, a job
        // stream, and the job header written to the output.
        SpoolBufferFile_Free(p->captureStream);
        p->captureStream = nullptr;
        p->recording = 1;
        p->jobStream = SpoolBufferFile_Create(7, kSpoolMemory);
        ASSERT_TRUE(WriteStreamHeader(p.get()));
        p->headerWritten = 1;
        p->jobState |= kJobBegun;
      }
      for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(DrvStartPage(&so));
        plat::ddi::Brush brush;
        brush.obj.iSolidColor = 0;
        RECTL r{100, 100, 400 + 10 * page, 300};
        EXPECT_TRUE(
            DrvBitBlt(&so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush.obj, nullptr, 0xF0F0));
        ASSERT_TRUE(DrvSendPage(&so));
        if (direct) {
          EXPECT_FALSE(spooler.bytes.empty()) << "page " << page << " waited for the end of the job";
        }
      }
      ASSERT_TRUE(DrvEndDoc(&so, 0));
      pclxl::Stream st;
      std::string error;
      ASSERT_TRUE(pclxl::ParseJob(spooler.bytes.data(), spooler.bytes.size(), &st, &error)) << error;
      EXPECT_EQ(st.end, spooler.bytes.size()) << "one job, read to its end";
      EXPECT_TRUE(pclxl::CheckStructure(st).empty());
      int sessions = 0;
      for (const auto& o : st.operations) {
        sessions += o.op == 0x41;
        if (o.op == 0x43) sides[direct].push_back({static_cast<int>(o.Find(0x28)->value.Int()), 0, 0});
        if (o.op == 0xA0 && !sides[direct].empty()) ++sides[direct].back().rects;
        if (o.op == 0x77 && !sides[direct].empty()) ++sides[direct].back().scales;
      }
      EXPECT_EQ(sessions, 1);
      ASSERT_EQ(static_cast<int>(sides[direct].size()), c.sides);
      int rects = 0;
      for (const Side& side : sides[direct]) {
        EXPECT_EQ(side.orientation, c.orientation);
        rects += side.rects;
      }
      EXPECT_EQ(rects, 5);
      EXPECT_EQ(p->nupPageCounter, 0u) << "the next job starts a group of its own";
    }
    EXPECT_EQ(sides[1], sides[0]) << c.name << ": written directly as the replay writes it";
  }
}

}  // namespace
