// Long paper through the graphics engine: on a model whose long-paper mode
// is 2 the fax rendering core reports pages no wider than the installed
// machine's maximum printable width. The core reads its model once per
// process, so this program runs the package from a folder of its own whose
// model data is the sample fax model with long-paper mode 2 and a machine
// (the installed one) whose printable width, 180 mm, is below the model's
// 216 mm and the printable width of the printer's Letter paper; the jobs
// are read back by the project's independent PCL XL reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "engine.h"
#include "own_package.h"
#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

class LongPaper : public gdienginetest::OwnPackageTest {
 protected:
  static void SetUpTestSuite() {
    UsePackage("longpaper_package", [](std::string* model) {
      using gdienginetest::ReplaceFirst;
      // The machine record of M30F gets a third item, its printable width.
      return ReplaceFirst(model, "table DevInfo pairs\n", "table DevInfo pairs\n  pair LongPaperMode 2\n") &&
             ReplaceFirst(model, "table MachineInfo record 360 nohead", "table MachineInfo record 520 nohead") &&
             ReplaceFirst(model, "\"M30F\" @32 u32 2 @36 rel32 40", "\"M30F\" @32 u32 3 @36 rel32 40") &&
             ReplaceFirst(model, "@232 str8[128] \"FAMILY-35\"\n",
                          "@232 str8[128] \"FAMILY-35\" @360 str8[32] \"PrintableWidth\" @392 str8[128] \"1800\"\n");
    });
  }
};

// A job on the printer's Letter paper at 600 dpi (5.1 by 6.6 thousand dots,
// 5 mm margins): the printable extent along the paper's 215.9 mm width,
// 205.9 mm, is above the machine's 180 mm, so it is reported as 180 mm and
// 600 x ((1800000 + 127) / 254) / 1000 = 4252 dots, across the page in
// portrait and down it in landscape; the paper and the other axis stay. A
// page filled over what was reported comes out as one rectangle of that
// size and covers the page extent of the blank-page check whole.
TEST_F(LongPaper, PagesAreNoWiderThanTheMachinesMaximum) {
  struct Case {
    const char* orientation;
    ULONG horzSize, vertSize, horzRes, vertRes;
    LONG paperWidth, paperLength;
  } cases[] = {
      {"1", 180, 269, 4252, 6364, 5100, 6600},
      {"2", 269, 180, 6364, 4252, 6600, 5100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("orientation ") + c.orientation);
    std::vector<BYTE> dm;
    std::string error;
    ASSERT_TRUE(gdiengine::BuildJobDevmode(kPrinter, {{"nOrientation", c.orientation}, {"bChkBlankRatio", "1"}},
                                           &dm, &error))
        << error;
    gdiengine::PrinterDc dc;
    ASSERT_TRUE(dc.Open(kPrinter, reinterpret_cast<const DEVMODEW*>(dm.data()), &error)) << error;
    const GDIINFO& caps = dc.Caps();
    EXPECT_EQ(caps.ulHorzSize, c.horzSize);
    EXPECT_EQ(caps.ulVertSize, c.vertSize);
    EXPECT_EQ(caps.ulHorzRes, c.horzRes);
    EXPECT_EQ(caps.ulVertRes, c.vertRes);
    EXPECT_EQ(caps.szlPhysSize.cx, c.paperWidth) << "the paper stays";
    EXPECT_EQ(caps.szlPhysSize.cy, c.paperLength) << "the paper stays";
    const DWORD job = dc.StartDoc(u"long paper");
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(dc.StartPage());
    ASSERT_TRUE(dc.FillRect({0, 0, LONG(caps.ulHorzRes), LONG(caps.ulVertRes)}, 0));
    ASSERT_TRUE(dc.EndPage());
    SHORT first = 0;
    std::vector<BYTE> record(544, 0);
    ASSERT_EQ(dc.ExtEscape(0x60001, 2, &first, ULONG(record.size()), record.data()), 1u);
    float coverage = 0;
    std::memcpy(&coverage, record.data() + 540, 4);
    EXPECT_FLOAT_EQ(coverage, 1.0f);
    ASSERT_TRUE(dc.EndDoc());
    const pclxl::Stream s = Parse(job);
    std::vector<std::pair<int64_t, int64_t>> rectangles;
    for (const auto& o : s.operations)
      if (const pclxl::Attribute* box = o.op == 0xA0 ? o.Find(0x42) : nullptr)
        rectangles.emplace_back(box->value.Int(2) - box->value.Int(0), box->value.Int(3) - box->value.Int(1));
    EXPECT_EQ(rectangles, (std::vector<std::pair<int64_t, int64_t>>{{c.horzRes, c.vertRes}}));
  }
}

}  // namespace
