// Device contexts of the store's printers: GetDeviceCaps reports the page of
// the DEVMODE (paper, orientation, resolution, colour).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/engine_drawing.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"Sample Driver";
constexpr char16_t kPrinter[] = u"Office";

class PrinterDc : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    WCHAR path[] = u"/nonexistent";
    di.pDriverPath = path;
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = const_cast<LPWSTR>(kPrinter);
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    WCHAR port[] = u"IP_192.0.2.10";
    pi.pPortName = port;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }

  static DEVMODEW Mode(short paper, short orientation, short dpiX = 0, short dpiY = 0) {
    DEVMODEW dm{};
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmPaperSize = paper;
    dm.dmOrientation = orientation;
    if (dpiX) {
      dm.dmFields |= DM_PRINTQUALITY;
      dm.dmPrintQuality = dpiX;
    }
    if (dpiY) {
      dm.dmFields |= DM_YRESOLUTION;
      dm.dmYResolution = dpiY;
    }
    return dm;
  }

  plat::testing::TempStore store_;
};

struct Caps {
  int physW, physH, offX, offY, horz, vert, dpiX, dpiY;
};

Caps Read(HDC dc) {
  return Caps{GetDeviceCaps(dc, PHYSICALWIDTH),   GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, PHYSICALOFFSETX),
              GetDeviceCaps(dc, PHYSICALOFFSETY), GetDeviceCaps(dc, HORZRES),        GetDeviceCaps(dc, VERTRES),
              GetDeviceCaps(dc, LOGPIXELSX),      GetDeviceCaps(dc, LOGPIXELSY)};
}

void ExpectCaps(const Caps& got, const Caps& want) {
  EXPECT_EQ(got.physW, want.physW);
  EXPECT_EQ(got.physH, want.physH);
  EXPECT_EQ(got.offX, want.offX);
  EXPECT_EQ(got.offY, want.offY);
  EXPECT_EQ(got.horz, want.horz);
  EXPECT_EQ(got.vert, want.vert);
  EXPECT_EQ(got.dpiX, want.dpiX);
  EXPECT_EQ(got.dpiY, want.dpiY);
}

TEST_F(PrinterDc, PaperOrientationAndResolutionOfTheDevmode) {
  // The unprintable margin is a sixth of an inch on each side.
  struct Case {
    const char* name;
    short paper, orientation, dpiX, dpiY;
    Caps want;
  } cases[] = {
      {"A4 portrait 600", DMPAPER_A4, DMORIENT_PORTRAIT, 600, 0, {4961, 7016, 100, 100, 4761, 6816, 600, 600}},
      {"A4 landscape 300", DMPAPER_A4, DMORIENT_LANDSCAPE, 300, 0, {3508, 2480, 50, 50, 3408, 2380, 300, 300}},
      {"Letter portrait 300", DMPAPER_LETTER, DMORIENT_PORTRAIT, 300, 0, {2550, 3300, 50, 50, 2450, 3200, 300, 300}},
      {"Letter landscape 600", DMPAPER_LETTER, DMORIENT_LANDSCAPE, 600, 0, {6600, 5100, 100, 100, 6400, 4900, 600, 600}},
      {"Letter 600x300", DMPAPER_LETTER, DMORIENT_PORTRAIT, 600, 300, {5100, 3300, 100, 50, 4900, 3200, 600, 300}},
      // No resolution, or a quality level instead of one: 600 dpi.
      {"A4 default resolution", DMPAPER_A4, DMORIENT_PORTRAIT, 0, 0, {4961, 7016, 100, 100, 4761, 6816, 600, 600}},
      {"A4 draft quality", DMPAPER_A4, DMORIENT_PORTRAIT, DMRES_DRAFT, 0, {4961, 7016, 100, 100, 4761, 6816, 600, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMODEW dm = Mode(c.paper, c.orientation, c.dpiX, c.dpiY);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, &dm);
    ASSERT_NE(dc, nullptr) << GetLastError();
    ExpectCaps(Read(dc), c.want);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), MulDiv(c.want.horz, 254, c.want.dpiX * 10));
    // An information context of the same printer answers the same.
    HDC ic = CreateICW(u"WINSPOOL", kPrinter, nullptr, &dm);
    ASSERT_NE(ic, nullptr);
    ExpectCaps(Read(ic), c.want);
    EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASPRINTER);
    DeleteDC(ic);
    // A memory DC made for the printer measures at its resolution.
    HDC mem = CreateCompatibleDC(dc);
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), c.want.dpiY);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteDC(dc));
  }
}

TEST_F(PrinterDc, PaperSourcesColourAndDefaults) {
  // An explicit width and length (tenths of a millimetre) win over the paper number.
  DEVMODEW dm = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 254);
  dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  dm.dmPaperWidth = 1000;
  dm.dmPaperLength = 1500;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, &dm);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1000);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 1500);
  DeleteDC(dc);

  // A form by name brings its own imageable area.
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &pd));
  FORM_INFO_1W form{};
  WCHAR formName[] = u"Card";
  form.pName = formName;
  form.Size = SIZEL{100000, 200000};
  form.ImageableArea = RECTL{10000, 20000, 90000, 170000};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)));
  ClosePrinter(h);
  DEVMODEW byName{};
  byName.dmSpecVersion = DM_SPECVERSION;
  byName.dmSize = sizeof(DEVMODEW);
  byName.dmFields = DM_FORMNAME | DM_PRINTQUALITY;
  byName.dmPrintQuality = 254;
  std::memcpy(byName.dmFormName, formName, sizeof formName);
  // The printer's default DEVMODE carries a paper number; the caller's form
  // name still decides.
  dc = CreateDCW(nullptr, kPrinter, nullptr, &byName);
  ASSERT_NE(dc, nullptr);
  ExpectCaps(Read(dc), Caps{1000, 2000, 100, 200, 800, 1500, 254, 254});
  DeleteDC(dc);

  // Monochrome output is one bit per pixel.
  DEVMODEW mono = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 600);
  mono.dmFields |= DM_COLOR;
  mono.dmColor = DMCOLOR_MONOCHROME;
  dc = CreateDCW(nullptr, kPrinter, nullptr, &mono);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
  DeleteDC(dc);

  // Without a DEVMODE: the printer's default paper (A4 or Letter by the
  // locale's measurement system) at the default resolution.
  dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  int w = GetDeviceCaps(dc, PHYSICALWIDTH);
  EXPECT_TRUE(w == 4961 || w == 5100) << w;
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  DeleteDC(dc);
}

TEST_F(PrinterDc, UnknownPrinterAndDamagedDevmodeFail) {
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(CreateICW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);

  DEVMODEW bad = Mode(DMPAPER_A4, DMORIENT_PORTRAIT);
  bad.dmSize = 8;  // shorter than the fields every DEVMODE has
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, kPrinter, nullptr, &bad), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // An absurd resolution is ignored, not multiplied into the page size.
  DEVMODEW huge = Mode(DMPAPER_A4, DMORIENT_PORTRAIT, 32000);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, &huge);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  DeleteDC(dc);
}

// A printer DC a graphics engine drives reports the driver's page and hands
// the engine what GDI drew on it, once: the drawn area's pixels in R, G, B,
// with the area white again for what follows.
TEST_F(PrinterDc, EngineTakesWhatWasDrawn) {
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  RECT area{};
  std::vector<BYTE> rgb;
  LONG stride = 0;
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT r{10, 20, 14, 23};
  FillRect(dc, &r, red);
  EXPECT_FALSE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride)) << "a DC no engine drives keeps nothing";

  plat::gdi::SetEngineDrawing(dc, 300, 200, 100, 100);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 300);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right, 300);
  EXPECT_EQ(box.bottom, 200);
  EXPECT_FALSE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride)) << "nothing drawn yet";
  FillRect(dc, &r, red);
  ASSERT_TRUE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride));
  EXPECT_EQ(area.left, 10);
  EXPECT_EQ(area.top, 20);
  EXPECT_EQ(area.right, 14);
  EXPECT_EQ(area.bottom, 23);
  EXPECT_EQ(stride, 12);
  ASSERT_EQ(rgb.size(), 36u);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  EXPECT_FALSE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride)) << "handed out once";
  // Drawing over the taken area starts from white: a black point comes back
  // alone, not on red.
  SetPixel(dc, 11, 21, RGB(0, 0, 0));
  ASSERT_TRUE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride));
  EXPECT_EQ(area.right - area.left, 1);
  EXPECT_EQ(area.bottom - area.top, 1);
  EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
  // Drawing past the page is cut to it.
  const RECT wide{-50, 190, 400, 260};
  FillRect(dc, &wide, red);
  ASSERT_TRUE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride));
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.right, 300);
  EXPECT_EQ(area.bottom, 200);
  plat::gdi::SetEngineDrawing(dc, 0, 0, 0, 0);
  FillRect(dc, &r, red);
  EXPECT_FALSE(plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride)) << "turned off";

  // A grey page keeps a colour as its grey (30 R + 59 G + 11 B) / 100 and
  // hands it out as R = G = B; with a row limit the drawing comes in bands
  // from the top, each once.
  plat::gdi::SetEngineDrawing(dc, 300, 200, 100, 100, true);
  const RECT tall{10, 20, 14, 120};
  FillRect(dc, &tall, red);
  std::vector<LONG> tops;
  while (plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride, 40)) {
    tops.push_back(area.top);
    EXPECT_LE(area.bottom - area.top, 40);
    EXPECT_EQ(rgb[0], 76);
    EXPECT_EQ(rgb[1], 76);
    EXPECT_EQ(rgb[2], 76);
  }
  EXPECT_EQ(tops, (std::vector<LONG>{20, 60, 100}));
  EXPECT_EQ(area.bottom, 120);
  DeleteObject(red);
  DeleteDC(dc);
}

}  // namespace
