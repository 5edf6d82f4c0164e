// The document and page entry points of the core on a test device: the job
// reaches the spooler only at the end of the document, whole or reported as
// failed.
#include <gtest/gtest.h>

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

}  // namespace
