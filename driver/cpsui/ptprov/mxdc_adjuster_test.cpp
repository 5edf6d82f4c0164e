// The imageable-area adjuster on a small model: the area of model papers and
// of the user-defined size, papers the model does not list, and records too
// short for what is read from them.
#include "mxdc_adjuster.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport.h"

namespace zemra::ptprov {
namespace {

TEST(MxdcAdjuster, ImageableAreas) {
  modeltest::TempDir dir;
  auto path = modeltest::Compile(dir,
                                 "file model\n"
                                 "table PaperSize record 884 nochain\n"
                                 "  entry A4 @16 i32 9 @24 i32 2100 @28 i32 2970\n"
                                 "  entry UserPaper @16 i32 256 @24 i32 2100 @28 i32 2970\n"
                                 "end\n");
  auto* adjuster = new MxdcAdjuster(std::make_unique<DeviceModel>(modeltest::Wide(path).c_str()));
  HANDLE printer = reinterpret_cast<HANDLE>(1);
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmPaperWidth = 2100;
  dm.dmPaperLength = 2970;
  std::vector<BYTE> oemdev(7544, 0);
  struct Case {
    int16_t paper;
    RECTL expected;
  } cases[] = {
      {9, {4233, 4233, 205740, 292735}},    // A4 from its dots
      {256, {4233, 4233, 205782, 292777}},  // the DEVMODE's size, rounded to dots
      {77, {-1, -1, -1, -1}},               // not a paper of the model: untouched
  };
  for (const Case& c : cases) {
    std::memcpy(oemdev.data() + 66, &c.paper, 2);
    RECTL rect{-1, -1, -1, -1};
    EXPECT_EQ(adjuster->AdjustImageableArea(printer, sizeof(dm), &dm, DWORD(oemdev.size()), oemdev.data(), &rect), S_OK);
    EXPECT_EQ(rect.left, c.expected.left) << c.paper;
    EXPECT_EQ(rect.top, c.expected.top) << c.paper;
    EXPECT_EQ(rect.right, c.expected.right) << c.paper;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.paper;
  }
  // A private block too short for the paper id, or a DEVMODE without its
  // paper size fields, is refused rather than read past.
  RECTL rect{};
  std::vector<BYTE> shortBlock(10, 0);
  EXPECT_EQ(adjuster->AdjustImageableArea(printer, sizeof(dm), &dm, DWORD(shortBlock.size()), shortBlock.data(), &rect),
            E_INVALIDARG);
  int16_t user = 256;
  std::memcpy(oemdev.data() + 66, &user, 2);
  EXPECT_EQ(adjuster->AdjustImageableArea(printer, 40, &dm, DWORD(oemdev.size()), oemdev.data(), &rect), E_INVALIDARG);
  EXPECT_EQ(adjuster->AdjustImageableArea(nullptr, sizeof(dm), &dm, DWORD(oemdev.size()), oemdev.data(), &rect),
            E_INVALIDARG);
  DWORD dpi = 1234;
  EXPECT_EQ(adjuster->AdjustDPI(printer, sizeof(dm), &dm, DWORD(oemdev.size()), oemdev.data(), &dpi), S_OK);
  EXPECT_EQ(dpi, 1234u);
  EXPECT_EQ(adjuster->AdjustImageCompression(printer, 0, &dm, DWORD(oemdev.size()), oemdev.data(), &dpi), E_INVALIDARG);

  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(adjuster->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  IImageableAreaAdjuster* again = nullptr;
  ASSERT_EQ(adjuster->QueryInterface(IID_IImageableAreaAdjuster, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again->Release(), 1u);
  EXPECT_EQ(adjuster->Release(), 0u);
}

// A model without papers leaves the area as the host passed it; no model
// file at all, too.
TEST(MxdcAdjuster, ModelWithoutPapers) {
  auto* adjuster = new MxdcAdjuster(std::make_unique<DeviceModel>(u"/nonexistent/ZEMRAW_D.WRB"));
  DEVMODEW dm{};
  std::vector<BYTE> oemdev(7544, 0);
  RECTL rect{1, 2, 3, 4};
  EXPECT_EQ(adjuster->AdjustImageableArea(reinterpret_cast<HANDLE>(1), sizeof(dm), &dm, 7544, oemdev.data(), &rect),
            E_FAIL);
  EXPECT_EQ(rect.right, 3);
  adjuster->Release();
}

}  // namespace
}  // namespace zemra::ptprov
