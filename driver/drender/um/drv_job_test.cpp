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

}  // namespace
