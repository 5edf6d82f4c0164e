// The page's paper on the sample model: a document paper larger than the
// device feeds is printed on the model's largest paper, and the printable
// margins come from the paper's margins per resolution where the model
// lists them.
#include <gtest/gtest.h>

#include <vector>

#include "core/text.h"
#include "model/model_table.h"
#include "model_data_file.h"
#include "page_setup.h"
#include "paper_lookup.h"
#include "render_state.h"

namespace {

class SamplePaper : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelDataFile* f = OpenModelDataFile(plat::Utf8ToUtf16((std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_D.WRB")).c_str());
    ASSERT_NE(f, nullptr);
    g_pModelTable = BuildModelTable(f);
    CloseModelDataFile(f);
    ASSERT_NE(g_pModelTable, nullptr);
  }
  void TearDown() override { FreeModelTable(); }
  // Job settings on a paper of the sample model, output on the document
  // paper.
  static std::vector<BYTE> Settings(INT16 paper, INT16 width, INT16 length, INT16 reso = 600) {
    std::vector<BYTE> v(kOemDevSize);
    auto* s = reinterpret_cast<OEMDEV*>(v.data());
    oemdev::SetHeader(s, kOemDevFrame);
    s->nPaperSize = paper;
    s->sizPaper.cx = width;
    s->sizPaper.cy = length;
    s->sizInUserDefPaperMM.cx = width;
    s->sizInUserDefPaperMM.cy = length;
    s->rcMargin.left = s->rcMargin.top = s->rcMargin.right = s->rcMargin.bottom = 42;
    s->nOutPaperSize = 357;
    s->nResoH = s->nResoV = reso;
    s->nDuplex = 1;
    s->nOrientation = 1;
    return v;
  }
};

// A3 is the largest paper of the sample model; a custom size beyond the
// model's user range (3200 x 4570) goes out on it, one inside stays as it is.
TEST_F(SamplePaper, DocumentPaperBeyondTheDeviceGoesOnTheLargestPaper) {
  EXPECT_EQ(LargestModelPaper(g_pModelTable), 8);
  EXPECT_EQ(LargestModelPaper(nullptr), -1);
  struct Case {
    const char* name;
    INT16 width, length;
    LONG wantWidth, wantLength;
    INT32 wantId;
  } cases[] = {
      {"beyond the user range", 3300, 4800, 2970, 4200, 8},
      {"inside the user range", 2500, 3000, 2500, 3000, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> v = Settings(256, c.width, c.length);
    const auto* s = reinterpret_cast<const OEMDEV*>(v.data());
    SIZE size{};
    RECT margins{};
    ASSERT_EQ(GetPageExtentAndMargins(g_pModelTable, s, &size, &margins), 1);
    EXPECT_EQ(size.cx, c.wantWidth);
    EXPECT_EQ(size.cy, c.wantLength);
    EXPECT_EQ(margins.left, 42);
    CHAR name[32];
    INT32 id = 0;
    PageSheetInfo info{};
    BYTE data[128];
    ASSERT_EQ(GetPagePaperEntry(g_pModelTable, s, name, &id, &info, data), 1);
    EXPECT_EQ(id, c.wantId);
    EXPECT_EQ(info.nWidth, c.wantWidth);
  }
}

// The sample papers give 99 dots a side at 600 dpi and 236 at 1200 dpi; at
// 300 dpi they list none, so the paper's 4.2 mm apply.
TEST_F(SamplePaper, PrintableAreaTakesTheMarginsOfTheResolution) {
  struct Case {
    INT16 reso;
    INT32 wantWidth, wantHeight;  // device pixels of A4
  } cases[] = {
      {600, (2100 * 600 + 127) / 254 - 2 * ((99 * 254 + 300) / 600) * 600 / 254,
       (2970 * 600 + 127) / 254 - 2 * ((99 * 254 + 300) / 600) * 600 / 254},
      {1200, (2100 * 1200 + 127) / 254 - 2 * ((236 * 254 + 600) / 1200) * 1200 / 254,
       (2970 * 1200 + 127) / 254 - 2 * ((236 * 254 + 600) / 1200) * 1200 / 254},
      {300, (2100 * 300 + 127) / 254 - 84 * 300 / 254, (2970 * 300 + 127) / 254 - 84 * 300 / 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reso);
    std::vector<BYTE> v = Settings(9, 2100, 2970, c.reso);
    DEVMODEW pub{};
    pub.dmSize = sizeof pub;
    pub.dmOrientation = 1;
    DEVOBJ dev{};
    dev.dwSize = sizeof dev;
    dev.pPublicDM = &pub;
    dev.pOEMDM = v.data();
    OemPdev pdev{};
    pdev.nOrientation = 1;
    dev.pdevOEM = &pdev;
    INT32 w = 0, h = 0;
    GetPrintableArea(&dev, &w, &h);
    EXPECT_EQ(w, c.wantWidth);
    EXPECT_EQ(h, c.wantHeight);
  }
  // 236 dots at 1200 dpi are 5 mm: the page geometry's margins.
  std::vector<BYTE> v = Settings(9, 2100, 2970, 1200);
  DEVOBJ dev{};
  dev.dwSize = sizeof dev;
  dev.pOEMDM = v.data();
  OemPdev pdev{};
  dev.pdevOEM = &pdev;
  const PageGeometry g = GetPageGeometry(&dev);
  for (INT32 m : g.margin) EXPECT_EQ(m, 50);
}

}  // namespace
