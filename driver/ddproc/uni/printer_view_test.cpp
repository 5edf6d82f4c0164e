// The device picture and the logos, drawn by the package's ZEMRAW_D into a
// 32-bit picture whose pixels the tests read.
#include "printer_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text.h"
#include "device_model_fixture.h"
#include "plat/exports.h"
#include "plat/kernel.h"

namespace {


constexpr int kW = 240, kH = 220;
constexpr COLORREF kWhite = 0xFFFFFF, kHighlight = RGB(255, 120, 0);

class PrinterView : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_D.DLL").c_str());
    ASSERT_NE(lib_, nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kW;
    bi.bmiHeader.biHeight = -kH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bm_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bm_);
    std::memset(bits_, 0x55, size_t(kW) * kH * 4);  // not white: the view must paint its rectangle
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bm_);
    DeleteDC(dc_);
    FreeLibrary(lib_);
  }
  COLORREF At(int x, int y) const {
    const BYTE* p = bits_ + (size_t(y) * kW + x) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  // Draws the view of MODEL in the rectangle (20, 10)-(220, 210), so that a
  // point (x, y) of the 200 x 200 pictures lands on (x + 20, y + 10).
  void Draw(DeviceModel& m, bool show, const char* tray, std::initializer_list<int> flags, bool reversed = false) {
    m.Finish();
    PrinterViewInfo info{};
    info.bShowSelection = show;
    info.pDeviceOptions = m.list.data();
    info.pDevOptionArea = &m.area;
    std::strncpy(info.szInTray, tray, 31);
    for (int off : flags) {
      const INT32 one = 1;
      std::memcpy(reinterpret_cast<BYTE*>(&info) + off, &one, 4);
    }
    RECT r = reversed ? RECT{220, 10, 20, 210} : RECT{20, 10, 220, 210};
    GET_EXPORT(lib_, DrawPrinterView)(dc_, &r, &info);
  }
  COLORREF Pic(int x, int y) const { return At(x + 20, y + 10); }
  bool TextArea(bool expectInk) const {
    bool ink = false;
    for (int y = 12; y < 30; ++y)
      for (int x = 22; x < 140; ++x) ink = ink || At(x, y) != kWhite;
    return ink == expectInk;
  }

  HMODULE lib_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bm_ = nullptr;
  HGDIOBJ old_ = nullptr;
  BYTE* bits_ = nullptr;
};

TEST_F(PrinterView, WithoutOptionsTheBodyThePlateAndTheEmptyBadge) {
  DeviceModel m;
  Draw(m, true, "InTray5", {57});
  EXPECT_EQ(At(5, 5), 0x555555u);                // outside the rectangle: untouched
  EXPECT_EQ(Pic(1, 1), kWhite);                  // painted white
  EXPECT_EQ(Pic(55, 80), 0u);                    // body outline
  EXPECT_EQ(Pic(100, 122), 0u);                  // input unit "none": the plate
  EXPECT_EQ(Pic(100, 140), kWhite);              // no drawers
  EXPECT_EQ(Pic(160, 85), kWhite);               // no output unit
  EXPECT_EQ(Pic(200 - 8 - 39, 8), RGB(128, 128, 128));  // badge 601's frame
  EXPECT_EQ(Pic(200 - 8 - 20, 16), kWhite);      // and its empty inside
  for (int y = 120; y < 180; ++y) EXPECT_NE(Pic(100, y), kHighlight) << y;  // InTray5 highlights nothing
  EXPECT_TRUE(TextArea(false));
}

TEST_F(PrinterView, UnitsHighlightsAndTheModelName) {
  DeviceModel m;
  m.AddOption("OpMachine", {"OpMachine1", "OpMachine2"}, 1);
  m.AddOption("OpInTrayUnit", {"DisOpInTrayUnit", "OpInTrayUnit1", "OpInTrayUnit2"}, 2);
  m.AddOption("OpOutTrayUnit", {"DisOpOutTrayUnit", "OpOutTrayUnit4"}, 1);
  m.AddOption("OpBody", {"OpBodyMFP", "OpBodyPrinter"}, 1);
  m.AddOption("OpHDD", {"DisOpHDD", "EnaOpHDD"}, 1);
  Draw(m, true, "InTray2", {57});
  EXPECT_EQ(Pic(58, 125), 0u);              // first drawer outline
  EXPECT_EQ(Pic(58, 155), kWhite);          // no third drawer
  EXPECT_EQ(Pic(100, 140), kHighlight);     // InTray2 highlighted
  EXPECT_EQ(Pic(142, 85), 0u);              // output unit 4
  EXPECT_EQ(Pic(150, 85), kHighlight);      // printer-only body: pair 260/261
  EXPECT_NE(Pic(150, 91), kHighlight);
  EXPECT_EQ(Pic(200 - 8 - 20, 8 + 8), RGB(0, 160, 0));  // badge 602
  EXPECT_TRUE(TextArea(true));
}

TEST_F(PrinterView, OutputHighlightFollowsTheBody) {
  DeviceModel m;
  m.AddOption("OpOutTrayUnit", {"OpOutTrayUnit4"}, 0);
  m.AddOption("OpBody", {"OpBodyMFP"}, 0);
  m.AddOption("OpMachine", {"OpMachine1"}, 0);  // one machine: no name
  Draw(m, true, "", {57});
  EXPECT_EQ(Pic(150, 91), kHighlight);  // pair 258/259
  EXPECT_TRUE(TextArea(false));
  // Without the show flag nothing is highlighted.
  DeviceModel quiet;
  quiet.AddOption("OpOutTrayUnit", {"OpOutTrayUnit4"}, 0);
  Draw(quiet, false, "InTray1", {57});
  EXPECT_NE(Pic(150, 91), kHighlight);
  EXPECT_NE(Pic(100, 125), kHighlight);
}

TEST_F(PrinterView, AReversedRectangleGivesTheSamePicture) {
  DeviceModel m;
  Draw(m, false, "", {}, true);
  EXPECT_EQ(Pic(55, 80), 0u);
  EXPECT_EQ(Pic(1, 1), kWhite);
  EXPECT_EQ(Pic(100, 122), 0u);
}

TEST_F(PrinterView, LogosFromThisLibrarysPictures) {
  // Bitmaps 500 and 501 are not among the library's: nothing is drawn.
  EXPECT_FALSE(GET_EXPORT(lib_, DrawLogoImage)(dc_, nullptr, nullptr, 6));
  EXPECT_EQ(At(120, 110), 0x555555u);
  // The version-tab logo is copied centred on the point.
  EXPECT_TRUE(GET_EXPORT(lib_, DrawLogoVersionTab)(dc_, nullptr, 120, 110));
  EXPECT_EQ(At(120 - 88 + 1, 110 - 60 + 1), kWhite);       // the logo's white corner
  EXPECT_NE(At(120, 110), 0x555555u);                       // its pattern
  EXPECT_EQ(At(120 - 88 - 1, 110), 0x555555u);              // left of it: untouched
}

}  // namespace
