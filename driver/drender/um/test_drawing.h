// Drawing on a test render device through the driver's entry points, the
// stream read back by the project's independent PCL XL reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "test_pdev.h"

// A render device whose surface the entry points draw on.
struct DrawingDevice {
  TestPdev p;
  SURFOBJ so{};
  DrawingDevice() { so.dhpdev = reinterpret_cast<DHPDEV>(p.get()); }
  // The operators written since the last call, parsed and checked.
  pclxl::Stream Read() {
    std::vector<BYTE> b = p.Take();
    pclxl::Stream s;
    std::string error;
    EXPECT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error;
    for (const std::string& problem : pclxl::Check(s)) ADD_FAILURE() << problem;
    return s;
  }
};

// A4 portrait at 600 dpi with margins of 5, 4, 8 and 10 mm (left, top,
// right, bottom), at the start of a page (the page clip due): the page on
// its own paper (the page clip is the whole page), clipped to its printable
// area, or imposed 2-up (clipped to its cell).
enum TestPaper { kOwnPaper, kPrintable, kImposed };

inline void SetUpA4Page(RenderPdev* p, TestPaper paper) {
  OEMDEV_FAX& s = p->settings.devmode.oemdev;
  s.nOrientation = 1;
  s.nPaperSize = 9;
  s.sizPaper.cx = 2100, s.sizPaper.cy = 2970;
  s.rcMargin.left = 50, s.rcMargin.top = 40, s.rcMargin.right = 80, s.rcMargin.bottom = 100;
  s.nResoH = s.nResoV = 600;
  s.nScale = 100;
  s.nOutPaperSize = paper == kPrintable ? 356 : 358;
  s.bScaleAuto = paper != kPrintable;
  if (paper == kImposed) s.bNup = 1, s.nNup = 2;
  CalcPrintableArea(&p->geometry[0], s, 1);
  p->xl.pageClipState = 0;
}
