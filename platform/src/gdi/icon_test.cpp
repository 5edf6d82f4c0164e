// Bitmaps and icons from resources and files: pixels that survive loading,
// DrawIconEx with masks and alpha, icons made from bitmaps, damaged data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/user.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream f(std::string(GDI_TESTDATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A 32-bit top-down DIB section in a memory DC, filled with one colour.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
  int w, h;
  Canvas(int w_, int h_, COLORREF fill) : w(w_), h(h_) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bm);
    RECT r{0, 0, w, h};
    HBRUSH b = CreateSolidBrush(fill);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

class Images : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib_ = LoadLibraryW(Wide(GDI_TEST_IMAGES).c_str()); }
  void SetUp() override { ASSERT_NE(lib_, nullptr); }
  static HMODULE lib_;
};
HMODULE Images::lib_ = nullptr;

constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST_F(Images, BitmapResourcesKeepTheirPixels) {
  // The fixture's pixel (x, y) is RGB(30x, 60y, 250 - 20x), stored bottom-up.
  for (UINT flags : {static_cast<UINT>(LR_DEFAULTCOLOR), static_cast<UINT>(LR_CREATEDIBSECTION)}) {
    SCOPED_TRACE(flags);
    HBITMAP hb = static_cast<HBITMAP>(LoadImageW(lib_, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, flags));
    ASSERT_NE(hb, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(hb, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 4);
    // A device bitmap is made at the screen's depth; a DIB section keeps the file's.
    EXPECT_EQ(bm.bmBitsPixel, flags == LR_CREATEDIBSECTION ? 24 : 32);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 8;
    bmi.bmiHeader.biHeight = -4;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    uint32_t px[32];
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, hb, 0, 4, px, &bmi, DIB_RGB_COLORS), 4);
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        uint32_t want = (static_cast<uint32_t>(x * 30) << 16) | (static_cast<uint32_t>(y * 60) << 8) |
                        static_cast<uint32_t>(250 - x * 20);
        EXPECT_EQ(px[y * 8 + x] & 0xFFFFFF, want) << x << "," << y;
      }
    EXPECT_TRUE(DeleteObject(hb));
  }
  // LoadBitmapW gives the same picture; a size stretches it.
  HBITMAP plain = LoadBitmapW(lib_, MAKEINTRESOURCEW(1));
  ASSERT_NE(plain, nullptr);
  HBITMAP big = static_cast<HBITMAP>(LoadImageW(lib_, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 16, 8, 0));
  ASSERT_NE(big, nullptr);
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HGDIOBJ oa = SelectObject(a, plain), ob = SelectObject(b, big);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(b, 2 * x + 1, 2 * y + 1), GetPixel(a, x, y));
  SelectObject(a, oa);
  SelectObject(b, ob);
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(plain);
  DeleteObject(big);
}

TEST_F(Images, MonochromeBitmapStaysOneBitPerPixel) {
  // The rendering core reads such bitmaps with GetBitmapBits: word-aligned rows, top row first.
  HBITMAP hb = static_cast<HBITMAP>(LoadImageW(lib_, MAKEINTRESOURCEW(2), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  ASSERT_NE(hb, nullptr);
  BITMAP bm{};
  GetObjectW(hb, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmWidthBytes, 2);
  uint8_t bits[4] = {};
  ASSERT_EQ(GetBitmapBits(hb, sizeof bits, bits), 4);
  std::vector<uint8_t> file = ReadFile("mono.bmp");
  ASSERT_EQ(file.size(), 14u + 40 + 8 + 8);
  const uint8_t* rows = file.data() + 14 + 40 + 8;  // bottom-up, 4-byte rows
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(bits[2 * y], rows[4 * (1 - y)]) << y;
    EXPECT_EQ(bits[2 * y + 1] & 0xF0, rows[4 * (1 - y) + 1] & 0xF0) << y;
  }
  DeleteObject(hb);
}

TEST_F(Images, DrawIconExHonoursTheMask) {
  // The 32 x 32 image is a red square inside an 8-pixel transparent border.
  HICON icon = LoadIconW(lib_, MAKEINTRESOURCEW(10));
  ASSERT_NE(icon, nullptr);
  HBRUSH blue = CreateSolidBrush(kBlue);
  struct Case {
    const char* name;
    UINT flags;
    int size;  // 0: the icon's own
    HBRUSH flicker;
    COLORREF border, centre;
  } cases[] = {
      {"normal", DI_NORMAL, 0, nullptr, kGreen, kRed},
      {"mask only", DI_MASK, 0, nullptr, kWhite, kBlack},
      {"image only", DI_IMAGE, 0, nullptr, kBlack, kRed},
      {"stretched", DI_NORMAL, 64, nullptr, kGreen, kRed},
      {"over a brush", DI_NORMAL, 0, blue, kBlue, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(80, 80, kGreen);
    ASSERT_TRUE(DrawIconEx(cv.dc, 4, 4, icon, c.size, c.size, 0, c.flicker, c.flags));
    int s = c.size ? c.size : 32, q = s / 4;
    EXPECT_EQ(cv.At(4, 4), c.border);
    EXPECT_EQ(cv.At(4 + q - 1, 4 + s / 2), c.border);
    EXPECT_EQ(cv.At(4 + s - 1, 4 + s - 1), c.border);
    EXPECT_EQ(cv.At(4 + q, 4 + q), c.centre);
    EXPECT_EQ(cv.At(4 + s / 2, 4 + s / 2), c.centre);
    EXPECT_EQ(cv.At(4 + 3 * q - 1, 4 + 3 * q - 1), c.centre);
    // Nothing outside the icon's rectangle changes.
    EXPECT_EQ(cv.At(3, 3), kGreen);
    EXPECT_EQ(cv.At(4 + s, 4 + s), kGreen);
  }
  DeleteObject(blue);
  // The 16 x 16 image of the directory is blue; asking for that size picks it.
  HICON small = static_cast<HICON>(LoadImageW(lib_, MAKEINTRESOURCEW(10), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(small, &ii));
  BITMAP bm{};
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  Canvas cv(16, 16, kGreen);
  DrawIconEx(cv.dc, 0, 0, small, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(cv.At(0, 0), kBlue);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST_F(Images, AlphaIconBlendsOverTheBackground) {
  HICON icon = static_cast<HICON>(LoadImageW(lib_, MAKEINTRESOURCEW(11), IMAGE_ICON, 0, 0, 0));
  ASSERT_NE(icon, nullptr);
  Canvas cv(8, 8, kWhite);
  ASSERT_TRUE(DrawIconEx(cv.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  // Left half: red at alpha 128 over white; right half: opaque red.
  COLORREF half = cv.At(1, 4);
  EXPECT_EQ(GetRValue(half), 255);
  EXPECT_NEAR(GetGValue(half), 127, 1);
  EXPECT_NEAR(GetBValue(half), 127, 1);
  EXPECT_EQ(cv.At(6, 4), kRed);
  DestroyIcon(icon);
}

TEST_F(Images, IconsFromBitmapsAndBack) {
  HICON icon = LoadIconW(lib_, MAKEINTRESOURCEW(10));
  ASSERT_NE(icon, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  EXPECT_TRUE(ii.fIcon);
  BITMAP mask{};
  GetObjectW(ii.hbmMask, sizeof mask, &mask);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  EXPECT_EQ(mask.bmHeight, 32);
  // An icon made from those bitmaps draws like the original.
  HICON copy = CreateIconIndirect(&ii);
  ASSERT_NE(copy, nullptr);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  Canvas a(32, 32, kGreen), b(32, 32, kGreen);
  DrawIconEx(a.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  DrawIconEx(b.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL);
  for (int y = 0; y < 32; y += 3)
    for (int x = 0; x < 32; x += 3) EXPECT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;

  // A monochrome icon: one mask bitmap, AND half above the XOR half.
  // Columns 0-3 keep the screen, 4-7 invert it, 8-11 are black, 12-15 white.
  std::vector<uint8_t> rows(2 * 8 * 2);
  for (int y = 0; y < 8; ++y) {
    rows[2 * y] = 0xFF;       // AND: columns 0-7 keep
    rows[2 * (8 + y)] = 0x0F;  // XOR: columns 4-7 invert
    rows[2 * (8 + y) + 1] = 0x0F;  // columns 12-15 white
  }
  HBITMAP mono = CreateBitmap(16, 16, 1, 1, rows.data());
  ICONINFO mi{TRUE, 0, 0, mono, nullptr};
  HICON m = CreateIconIndirect(&mi);
  ASSERT_NE(m, nullptr);
  Canvas c(16, 8, kGreen);
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, m, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(1, 1), kGreen);
  EXPECT_EQ(c.At(5, 1), RGB(255, 95, 255));
  EXPECT_EQ(c.At(9, 1), kBlack);
  EXPECT_EQ(c.At(13, 1), kWhite);
  DeleteObject(mono);

  // Icons are not GDI objects: DeleteObject leaves them, DestroyIcon ends them once.
  EXPECT_FALSE(DeleteObject(copy));
  EXPECT_TRUE(DestroyIcon(copy));
  EXPECT_FALSE(DestroyIcon(copy));
  EXPECT_FALSE(DrawIconEx(a.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_TRUE(DestroyIcon(m));
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST_F(Images, SystemIconsAreSharedPictures) {
  HICON warning = LoadIconW(nullptr, IDI_WARNING);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDI_WARNING), warning);
  EXPECT_NE(LoadIconW(nullptr, IDI_INFORMATION), warning);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(123)), nullptr);
  EXPECT_TRUE(DestroyIcon(warning));  // shared: stays usable
  Canvas cv(32, 32, kGreen);
  ASSERT_TRUE(DrawIconEx(cv.dc, 0, 0, warning, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(cv.At(0, 0), kGreen);                 // outside the triangle
  EXPECT_EQ(cv.At(8, 24), RGB(250, 200, 30));     // inside it
}

// Reads a pixel of what a window painted.
COLORREF WindowPixel(HWND w, int x, int y) {
  HDC dc = GetDC(w);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(w, dc);
  return c;
}

TEST_F(Images, ControlsPaintTheirImages) {
  // A static with SS_ICON loads its icon from the template's ordinal and draws
  // it at its top left; its mask keeps the background (the dialog face).
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const WCHAR ordinal[] = {0xFFFF, 10, 0};
  HWND icon = CreateWindowExW(0, u"STATIC", ordinal, WS_POPUP | WS_VISIBLE | SS_ICON, 0, 0, 40, 40, nullptr, nullptr,
                              reinterpret_cast<HINSTANCE>(lib_), nullptr);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  InvalidateRect(icon, nullptr, TRUE);
  UpdateWindow(icon);
  EXPECT_EQ(WindowPixel(icon, 16, 16), kRed);
  EXPECT_EQ(WindowPixel(icon, 2, 2), face);
  EXPECT_EQ(WindowPixel(icon, 35, 35), face);

  // STM_SETIMAGE with a bitmap on an SS_BITMAP static draws the bitmap.
  HWND pic = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE | SS_BITMAP, 0, 0, 20, 10, nullptr, nullptr,
                             nullptr, nullptr);
  HBITMAP bm = LoadBitmapW(lib_, MAKEINTRESOURCEW(1));
  SendMessageW(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm));
  UpdateWindow(pic);
  EXPECT_EQ(WindowPixel(pic, 3, 2), RGB(90, 120, 190));
  EXPECT_EQ(WindowPixel(pic, 12, 2), face);

  // A button centres the image that BM_SETIMAGE gives it.
  HWND button = CreateWindowExW(0, u"BUTTON", u"", WS_POPUP | WS_VISIBLE | BS_ICON, 0, 0, 48, 48, nullptr, nullptr,
                                nullptr, nullptr);
  HICON hi = LoadIconW(lib_, MAKEINTRESOURCEW(10));
  SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hi));
  UpdateWindow(button);
  EXPECT_EQ(WindowPixel(button, 24, 24), kRed);
  // The icon's transparent border shows the button's face around it.
  EXPECT_EQ(WindowPixel(button, 9, 9), WindowPixel(button, 5, 5));
  EXPECT_NE(WindowPixel(button, 9, 9), kRed);

  for (HWND w : {icon, pic, button}) {
    DestroyWindow(w);
    plat::gdi::ForgetWindowSurface(w);
  }
  DeleteObject(bm);
  DestroyIcon(hi);
}

TEST_F(Images, ImageListsDrawTheirImages) {
  // A strip of two 16 x 16 images: red with green corners, then blue; green is
  // the mask colour.
  HBITMAP strip = CreateBitmap(32, 16, 1, 32, nullptr);
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue), green = CreateSolidBrush(kGreen);
    RECT left{0, 0, 16, 16}, right{16, 0, 32, 16}, corner{0, 0, 4, 4};
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    FillRect(dc, &corner, green);
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(green);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  HIMAGELIST il = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR32, 2, 0);
  ASSERT_EQ(ImageList_AddMasked(il, strip, kGreen), 0);
  ASSERT_EQ(ImageList_GetImageCount(il), 2);
  // An icon is stretched to the list's size.
  ASSERT_EQ(ImageList_AddIcon(il, LoadIconW(lib_, MAKEINTRESOURCEW(10))), 2);
  DeleteObject(strip);

  struct Case {
    const char* name;
    int index;
    UINT style;
    COLORREF bk;
    COLORREF corner, centre;
  } cases[] = {
      {"masked transparent", 0, ILD_TRANSPARENT, CLR_NONE, kWhite, kRed},
      {"second image", 1, ILD_TRANSPARENT, CLR_NONE, kBlue, kBlue},
      {"over the list's colour", 0, ILD_NORMAL, RGB(9, 9, 9), RGB(9, 9, 9), kRed},
      {"mask", 0, ILD_MASK, CLR_NONE, kWhite, kBlack},
      {"icon", 2, ILD_TRANSPARENT, CLR_NONE, kWhite, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageList_SetBkColor(il, c.bk);
    Canvas cv(20, 20, kWhite);
    ASSERT_TRUE(ImageList_Draw(il, c.index, cv.dc, 2, 2, c.style));
    EXPECT_EQ(cv.At(3, 3), c.corner);
    EXPECT_EQ(cv.At(10, 10), c.centre);
    EXPECT_EQ(cv.At(19, 19), kWhite);
  }
  Canvas cv(20, 20, kWhite);
  EXPECT_FALSE(ImageList_Draw(il, 3, cv.dc, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  EXPECT_TRUE(ImageList_Destroy(il));
}

TEST(ImageFiles, DamagedFilesAreRefused) {
  std::vector<uint8_t> ico = ReadFile("masked.ico"), bmp = ReadFile("colors.bmp");
  ASSERT_FALSE(ico.empty());
  ASSERT_FALSE(bmp.empty());
  auto put32 = [](std::vector<uint8_t>* v, size_t off, uint32_t x) { std::memcpy(v->data() + off, &x, 4); };
  struct Case {
    const char* name;
    UINT type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"bitmap cut short", IMAGE_BITMAP, std::vector<uint8_t>(bmp.begin(), bmp.end() - 10)});
  auto many = bmp;
  put32(&many, 14 + 32, 300);  // more colours than a palette holds
  cases.push_back({"bitmap colour count", IMAGE_BITMAP, many});
  auto rle = bmp;
  put32(&rle, 14 + 16, BI_RLE8);
  cases.push_back({"bitmap run-length", IMAGE_BITMAP, rle});
  auto wide = bmp;
  put32(&wide, 14 + 4, 0x7FFFFFFF);
  cases.push_back({"bitmap width", IMAGE_BITMAP, wide});
  cases.push_back({"icon cut short", IMAGE_ICON, std::vector<uint8_t>(ico.begin(), ico.end() - 100)});
  auto count = ico;
  count[4] = count[5] = 0xFF;  // more directory entries than the file holds
  cases.push_back({"icon directory count", IMAGE_ICON, count});
  auto offset = ico;
  put32(&offset, 6 + 16 + 12, 0xFFFFFF00);
  cases.push_back({"icon image offset", IMAGE_ICON, offset});
  auto odd = ico;
  uint32_t second;
  std::memcpy(&second, ico.data() + 6 + 16 + 12, 4);
  put32(&odd, second + 8, 33);  // an icon height that is not twice anything
  cases.push_back({"icon height", IMAGE_ICON, odd});

  std::string dir = std::filesystem::temp_directory_path() / "zemra-gdi-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/image";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_EQ(LoadImageW(nullptr, Wide(path).c_str(), c.type, 0, 0, LR_LOADFROMFILE), nullptr);
  }
  // The intact files load.
  EXPECT_NE(LoadImageW(nullptr, Wide(std::string(GDI_TESTDATA) + "/masked.ico").c_str(), IMAGE_ICON, 0, 0,
                       LR_LOADFROMFILE),
            nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
