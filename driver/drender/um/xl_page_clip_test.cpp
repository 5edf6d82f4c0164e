// The page clip: the whole page for a page at its own size, the printable
// area of the sheet for a page placed alone (in the page's units when it is
// zoomed beyond its sheet), and the sheet less twice its larger margins for
// imposed pages, each read back by the independent PCL XL reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "test_pdev.h"
#include "xl_encoder.h"

namespace {

// The operators written, each with the box it carries, if any.
std::string Describe(TestPdev& p) {
  const std::vector<BYTE> b = p.Take();
  pclxl::Stream s;
  std::string error;
  EXPECT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error;
  for (const std::string& problem : pclxl::Check(s)) ADD_FAILURE() << problem;
  std::string out;
  for (const pclxl::Operation& o : s.operations) {
    if (!out.empty()) out += ' ';
    out += pclxl::OperatorName(o.op);
    for (const pclxl::Attribute& a : o.attributes)
      if (a.value.tag == pclxl::kUInt16Box)
        out += "(" + std::to_string(a.value.Int(2)) + "," + std::to_string(a.value.Int(3)) + ")";
  }
  return out;
}

std::string Box(LONG w, LONG h) { return "(" + std::to_string(w) + "," + std::to_string(h) + ")"; }

TEST(XlPageClip, SizesOfThePageClip) {
  // A4 at 600 dpi with margins of 5, 4, 8 and 10 mm (left, top, right,
  // bottom).
  auto setUp = [](TestPdev& p) {
    OEMDEV_FAX& s = p->settings.devmode.oemdev;
    s.nOrientation = 1;
    s.nPaperSize = 9;
    s.sizPaper.cx = 2100, s.sizPaper.cy = 2970;
    s.rcMargin.left = 50, s.rcMargin.top = 40, s.rcMargin.right = 80, s.rcMargin.bottom = 100;
    s.nResoH = s.nResoV = 600;
    s.nOutPaperSize = 356;
    s.nScale = 100;
    CalcPrintableArea(&p->geometry[0], s, 1);
  };
  TestPdev probe;
  setUp(probe);
  const PageGeometry g = probe->geometry[0];
  ASSERT_GT(g.printableWidthDots, 0);
  const LONG mx = 2 * std::max(g.printableLeftDots, g.paperWidthDots - g.printableWidthDots - g.printableLeftDots);
  const LONG my = 2 * std::max(g.printableTopDots, g.paperLengthDots - g.printableHeightDots - g.printableTopDots);
  const std::string printable = Box(g.printableWidthDots, g.printableHeightDots);
  const std::string half = Box(g.printableWidthDots / 2, g.printableHeightDots / 2);
  struct Case {
    const char* name;
    std::function<void(OEMDEV_FAX& s)> set;
    std::string ops;
  };
  const Case cases[] = {
      {"the page at its own size on its own paper", [](OEMDEV_FAX& s) { s.bScaleAuto = 1; }, "SetClipToPage"},
      {"a fixed zoom of 100 %", [](OEMDEV_FAX&) {},
       "SetClipRectangle" + printable + " RectanglePath" + printable + " SetClipIntersect"},
      {"zoomed beyond its sheet: the sheet's area in the page's units", [](OEMDEV_FAX& s) { s.nScale = 200; },
       "SetClipRectangle" + half + " RectanglePath" + half + " SetClipIntersect"},
      // The intersection knows no poster exception: the page fills its paper.
      {"a poster at its own size", [](OEMDEV_FAX& s) { s.bScaleAuto = 1, s.bNup = 1, s.nNup = 8; },
       "SetClipRectangle" + printable},
      // A page is recorded in its own orientation, whatever way its sheet
      // lies.
      {"2-up: the page less twice the larger margins",
       [](OEMDEV_FAX& s) { s.bScaleAuto = 1, s.bNup = 1, s.nNup = 1; },
       "SetClipRectangle" + Box(g.paperWidthDots - mx, g.paperLengthDots - my) + " RectanglePath" +
           Box(g.paperWidthDots - mx, g.paperLengthDots - my) + " SetClipIntersect"},
      {"4-up at a fixed 50 %", [](OEMDEV_FAX& s) { s.bNup = 1, s.nNup = 2, s.nScale = 50; },
       "SetClipRectangle" + Box((g.paperWidthDots - mx) * 2, (g.paperLengthDots - my) * 2) +
           " RectanglePath" + Box((g.paperWidthDots - mx) * 2, (g.paperLengthDots - my) * 2) +
           " SetClipIntersect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    setUp(p);
    c.set(p->settings.devmode.oemdev);
    p->xl.pageClipState = 0;
    EXPECT_TRUE(XL_SetPageClip(p.get()));
    EXPECT_EQ(Describe(p), c.ops);
    EXPECT_EQ(p->xl.pageClipState, 1u);
    // Sent once a page.
    EXPECT_TRUE(XL_SetPageClip(p.get()));
    EXPECT_EQ(Describe(p), "");
  }
}

}  // namespace
