// The watermark preview through the library's exports, as the Stamp page
// and the watermark dialog call them: the picture probed where the text must
// be for angles, positions, repeat and colours.
#include "dialogs/watermark_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace {

using SetFontFn = decltype(&SetFontOfWatermark);
using DrawFn = decltype(&DrawWatermarkPreview);

constexpr int kSide = 240;
constexpr COLORREF kWhite = RGB(255, 255, 255);

class WatermarkPreviewDrawing : public ::testing::Test {
 protected:
  HMODULE library = nullptr;
  SetFontFn setFont = nullptr;
  DrawFn draw = nullptr;
  HWND parent = nullptr, control = nullptr;
  WatermarkPreview preview{};
  std::unique_ptr<OEMDEV> s = std::make_unique<OEMDEV>();

  void SetUp() override {
    library = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_U.DLL").c_str());
    ASSERT_NE(library, nullptr);
    setFont = reinterpret_cast<SetFontFn>(GetProcAddress(library, "SetFontOfWatermark"));
    draw = reinterpret_cast<DrawFn>(GetProcAddress(library, "DrawWatermarkPreview"));
    ASSERT_TRUE(setFont && draw);
    parent = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    control = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, kSide, kSide, parent,
                              reinterpret_cast<HMENU>(kWatermarkPreviewControl), nullptr, nullptr);
    ASSERT_TRUE(control);
    // A4 portrait: 210 x 297 mm, 827 x 1169 hundredths of an inch, 595 x 841 points.
    preview.paper = {0, 0, 2100, 2970};
    preview.paperInch = {0, 0, 827, 1169};
    preview.paperPoints = {0, 0, 595, 841};
    std::memset(s.get(), 0, sizeof(OEMDEV));
    Mark(u"\u2588\u2588\u2588\u2588", 72, 0, 0, 0);
  }
  void TearDown() override {
    if (parent) DestroyWindow(parent);
    if (library) FreeLibrary(library);
  }
  // The settings' watermark: solid blocks in a colour, at a size, angle and position.
  void Mark(const char16_t* text, WORD size, INT16 angle, INT32 x, INT32 y, COLORREF colour = RGB(0, 0, 255)) {
    OemDev_WmkInfo w{};
    for (int i = 0; text[i] && i < 128; ++i) w.szWmkStr[i] = text[i];
    const char16_t face[] = u"DejaVu Sans";
    std::memcpy(w.szFontName, face, sizeof face);
    w.nStyle = 1;
    w.wSize = size;
    w.nAngle = angle;
    w.ptWmkPos.x = x;
    w.ptWmkPos.y = y;
    w.crColor = colour;
    w.wFrame = 1;
    s->WmkInfo = w;
  }
  void Draw() {
    setFont(&preview, &s->WmkInfo);
    draw(&preview, parent, s.get());
  }
  COLORREF At(int x, int y) {
    HDC dc = GetDC(control);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return c;
  }
  // The picture's pixel of a point of the paper, in points from its top-left.
  COLORREF AtPoint(int px, int py) {
    const RECT& r = preview.picture;
    return At(r.left + px * (r.right - r.left) / 595, r.top + py * (r.bottom - r.top) / 841);
  }
  int Inked() {
    int n = 0;
    for (int y = 0; y < kSide; y += 2)
      for (int x = 0; x < kSide; x += 2)
        if (GetBValue(At(x, y)) > 200 && GetRValue(At(x, y)) < 100) ++n;
    return n;
  }
  void SaveOnFailure(const char* name) {
    if (::testing::Test::HasFailure()) plat::gdi::SaveWindowPng(control, (std::string("/tmp/wmk_") + name + ".png").c_str());
  }
};

// The paper is centred and scaled to 8/10 of the control's taller side, and
// the text takes the record's font and texts through the service.
TEST_F(WatermarkPreviewDrawing, ThePaperAndTheServiceRecord) {
  Draw();
  // Portrait: the height is 8/10 of the control (192), the width follows.
  EXPECT_EQ(preview.picture.bottom - preview.picture.top, 192);
  EXPECT_EQ(preview.picture.right - preview.picture.left, 2100 * 192 / 2970);
  EXPECT_EQ(preview.picture.top, (kSide - 192) / 2);
  EXPECT_EQ(At(preview.picture.left, kSide / 2), RGB(0, 0, 0)) << "the paper's outline";
  EXPECT_EQ(At(preview.picture.left - 3, kSide / 2), kWhite) << "outside the paper";
  EXPECT_EQ(preview.font.lfHeight, 72);
  EXPECT_EQ(preview.font.lfOutPrecision, OUT_TT_ONLY_PRECIS);
  EXPECT_EQ(std::u16string(preview.font.lfFaceName), u"DejaVu Sans");
  EXPECT_EQ(preview.colour, RGB(0, 0, 255));
  EXPECT_EQ(std::u16string(preview.text), u"\u2588\u2588\u2588\u2588");
  // A face the display does not have keeps its name; "Courier" becomes "Courier New".
  struct Face {
    const char16_t* face;
    const char16_t* drawn;
  } faces[] = {{u"No Such Face", u"No Such Face"}, {u"Courier", u"Courier New"}};
  for (const Face& f : faces) {
    OemDev_WmkInfo w = s->WmkInfo;
    std::memset(w.szFontName, 0, sizeof w.szFontName);
    for (int i = 0; f.face[i]; ++i) w.szFontName[i] = f.face[i];
    w.nStyle = 4;
    setFont(&preview, &w);
    EXPECT_EQ(std::u16string(preview.font.lfFaceName), f.drawn);
    EXPECT_EQ(preview.font.lfWeight, FW_BOLD);
    EXPECT_EQ(preview.font.lfItalic, 1);
  }
  setFont(nullptr, &s->WmkInfo);
  draw(nullptr, parent, s.get());
  SaveOnFailure("paper");
}

// Where the text lands: centred on its position, turned with its angle,
// clipped 10 points inside the paper.
TEST_F(WatermarkPreviewDrawing, TheTextStandsWhereItsPositionAndAngleSay) {
  struct Probe {
    int x, y;  // points of the paper
    bool inked;
  };
  struct Case {
    const char* name;
    INT16 angle;
    INT32 x, y;
    std::vector<Probe> probes;
  } cases[] = {
      // Four blocks of 72 points run about 175 points wide and 84 high.
      {"centre", 0, 0, 0, {{297, 420, true}, {297 - 70, 420, true}, {297 + 70, 420, true}, {297, 420 - 90, false},
                           {297 - 130, 420, false}}},
      // Turned upward, the text runs up the page and stays centred.
      {"upward", 90, 0, 0, {{297, 420, true}, {297, 420 - 70, true}, {297, 420 + 70, true}, {297 - 70, 420, false},
                            {297 + 70, 420, false}}},
      // Moved right and up by half the half-page.
      {"moved", 0, 50, 50, {{446, 210, true}, {297, 420, false}}},
      // The top-right corner: the text's centre on it, cut 10 points inside.
      {"corner", 0, 100, 100, {{595 - 20, 20, true}, {595 - 4, 4, false}, {595 - 20, 60, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark(u"\u2588\u2588\u2588\u2588", 72, c.angle, c.x, c.y);
    Draw();
    for (const Probe& p : c.probes) {
      const COLORREF got = AtPoint(p.x, p.y);
      EXPECT_EQ(got == RGB(0, 0, 255), p.inked) << p.x << "," << p.y << " is " << std::hex << got;
    }
    SaveOnFailure(c.name);
  }
}

// Repeat tiles the text over the page; the position moves the grid by a
// share of one pitch.
TEST_F(WatermarkPreviewDrawing, RepeatTilesThePage) {
  Mark(u"\u2588", 36, 0, 0, 0);
  Draw();
  const int once = Inked();
  s->WmkInfo.bMultiStamp = 1;
  Draw();
  const int tiled = Inked();
  EXPECT_GT(tiled, once * 10) << "many copies";
  // Without a frame the cell is the text box plus 20 points each way: the
  // centre cell sits at the paper's centre, the next one a pitch away.
  EXPECT_EQ(AtPoint(297, 420), RGB(0, 0, 255));
  s->WmkInfo.ptWmkPos.x = 50;
  Draw();
  EXPECT_EQ(AtPoint(297, 420), kWhite) << "the grid moved by half a pitch";
  SaveOnFailure("repeat");
}

// The colour: the transparent switch tints it, black-and-white printing
// turns it grey.
TEST_F(WatermarkPreviewDrawing, TintAndGrey) {
  struct Case {
    BYTE background;
    INT16 colourMode;
    COLORREF drawn;
  } cases[] = {
      {0, 2, RGB(255, 0, 0)},
      {1, 2, RGB(252, 125, 125)},
      {0, 1, RGB(76, 76, 76)},
      {1, 1, RGB(163, 163, 163)},
  };
  for (const Case& c : cases) {
    Mark(u"\u2588\u2588\u2588\u2588", 72, 0, 0, 0, RGB(255, 0, 0));
    s->WmkInfo.bBkGrnd = c.background;
    s->nColorMode = c.colourMode;
    Draw();
    EXPECT_EQ(AtPoint(297, 420), c.drawn) << int(c.background) << " " << c.colourMode;
  }
}

// A display of 256 colours shows the picture through a palette that ends
// with white, the watermark colour and its tint.
TEST_F(WatermarkPreviewDrawing, ThePaletteOfA256ColourDisplay) {
  HDC screen = GetDC(nullptr);
  HPALETTE palette = CreateWatermarkPalette(screen, RGB(255, 0, 0));
  ReleaseDC(nullptr, screen);
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY last[3] = {};
  EXPECT_EQ(GetPaletteEntries(palette, 253, 3, last), 3u);
  const int expected[3][3] = {{255, 255, 255}, {255, 0, 0}, {252, 125, 125}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(last[i].peRed, expected[i][0]) << i;
    EXPECT_EQ(last[i].peGreen, expected[i][1]) << i;
    EXPECT_EQ(last[i].peBlue, expected[i][2]) << i;
  }
  DeleteObject(palette);
}

}  // namespace
