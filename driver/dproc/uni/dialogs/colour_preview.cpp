// The preview pictures of the colour matching page: a picture of the image
// library with brightness and contrast applied through a tone table built
// around the picture's median lightness, and its saturation changed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dialogs/colour_adjust.h"
#include "model/library_state.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"

namespace colour_adjust {

// Adds up the bins until the running count passes half of the pixels, the half rounded down. With
// 3 pixels in bin 10 and 2 in bin 200, half of 5 is 2, so bin 10 answers. Bins 254 and 255 are not
// looked at: a picture that reaches them, and an empty histogram, give 254.
int MedianLightness(const UINT32 histogram[256], UINT64 pixels) {
  UINT64 running = 0;
  for (int bin = 0; bin <= 253; ++bin) {
    running += histogram[bin];
    if (running > pixels / 2) return bin;
  }
  return 254;
}

// Lowered contrast squeezes the output range about the median, raised contrast stretches the input
// range, and brightness is added last and clamped. Contrast and brightness are percentages from
// -100 to 100. With median 100 and contrast -50, low is 50 and high is 255 - 78 = 177, so 0 maps
// to 50 and 255 to 177.
void BuildToneTable(int brightness, int contrast, int median, BYTE table[256]) {
  for (int i = 0; i < 256; ++i) {
    int v = i;
    if (contrast < 0) {
      const int low = MulDiv(median, -contrast, 100), high = 255 - MulDiv(255 - median, -contrast, 100);
      v = low + MulDiv(high - low, i, 255);
    } else if (contrast > 0) {
      const int x0 = MulDiv(median, contrast, 100), x1 = 255 - MulDiv(255 - median, contrast, 100);
      // At contrast 100 both ends meet at the median and the divisor would be 0, so the table
      // becomes a step there. With median 100 and contrast 50 the ends are 50 and 177, and 114
      // maps to 255 * 64 / 127, rounded to 129.
      v = x1 == x0 ? (i < x0 ? 0 : 255) : std::clamp(MulDiv(255, i - x0, x1 - x0), 0, 255);
    }
    table[i] = BYTE(std::clamp(v + brightness, 0, 255));
  }
}

// Converts to hue in whole degrees and saturation from 0 to 255, changes the saturation and
// converts back with the brightest channel kept. For (200, 100, 100) the saturation is 127; at
// -100 it falls to 0 and gives (200, 200, 200), at 100 it rises to 255 and gives (200, 0, 0).
COLORREF SaturateHsv(COLORREF colour, int saturation) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  const int max = std::max({r, g, b}), min = std::min({r, g, b});
  int sat = max ? (max - min) * 255 / max : 0;
  int hue = 0;
  if (max != min) {
    const int d = max - min;
    if (max == r) hue = 60 * (g - b) / d;
    else if (max == g) hue = 120 + 60 * (b - r) / d;
    else hue = 240 + 60 * (r - g) / d;
    // Red strongest with blue above green gives a negative angle; the turn brings it into 0 to
    // 359, so that the sector below lies between 0 and 5.
    if (hue < 0) hue += 360;
  }
  // A raise covers a share of the way to 255, a cut takes a share of what is there: 127 becomes
  // 191 at 50 and 64 at -50.
  sat = saturation > 0 ? sat + (255 - sat) * saturation / 100 : sat + sat * saturation / 100;
  sat = std::clamp(sat, 0, 255);
  const int v = max;
  if (sat == 0) return RGB(v, v, v);
  const int sector = hue / 60, f = hue % 60;
  const int p = v * (255 - sat) / 255, q = v * (255 * 60 - sat * f) / (255 * 60),
            t = v * (255 * 60 - sat * (60 - f)) / (255 * 60);
  switch (sector) {
    case 0: return RGB(v, t, p);
    case 1: return RGB(q, v, p);
    case 2: return RGB(p, v, t);
    case 3: return RGB(p, q, v);
    case 4: return RGB(t, p, v);
    default: return RGB(v, p, q);
  }
}

}  // namespace colour_adjust

namespace {

using namespace colour_adjust;

// The shell's colour functions, loaded by name; null when missing.
using PFN_ColorRGBToHLS = void(WINAPI*)(COLORREF, WORD*, WORD*, WORD*);
using PFN_ColorHLSToRGB = COLORREF(WINAPI*)(WORD, WORD, WORD);
// Both pointers are set or both are null, so a caller need test just one of them.
struct ShellColour {
  PFN_ColorRGBToHLS toHls = nullptr;
  PFN_ColorHLSToRGB toRgb = nullptr;
};
ShellColour LoadShellColour() {
  ShellColour c;
  if (HMODULE shell = LoadLibraryW(u"shlwapi.dll")) {
    c.toHls = reinterpret_cast<PFN_ColorRGBToHLS>(GetProcAddress(shell, "ColorRGBToHLS"));
    c.toRgb = reinterpret_cast<PFN_ColorHLSToRGB>(GetProcAddress(shell, "ColorHLSToRGB"));
    // One function without the other is of no use to the round trip, so a half-found pair is
    // dropped and the caller takes the HSV path.
    if (!c.toHls || !c.toRgb) c = ShellColour{};
  }
  return c;
}

// A copy of a bitmap resource: header, colour table and pixels.
struct Dib {
  std::vector<BYTE> bytes;
  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
  // Above 8 bits there is no table to skip and Bits starts right after the header. A biClrUsed of
  // 0 stands for the full table, 256 entries at 8 bits, and a larger count than the depth can
  // index is cut to it.
  int Colours() {
    BITMAPINFOHEADER* h = Header();
    if (h->biBitCount > 8) return 0;
    return h->biClrUsed ? int(std::min<DWORD>(h->biClrUsed, 1u << h->biBitCount)) : 1 << h->biBitCount;
  }
  RGBQUAD* Table() { return reinterpret_cast<RGBQUAD*>(bytes.data() + Header()->biSize); }
  BYTE* Bits() { return bytes.data() + Header()->biSize + size_t(Colours()) * sizeof(RGBQUAD); }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 8 bits take 8 bytes, 3 pixels of 24 bits
  // take 12.
  size_t Stride() { return ((size_t(Header()->biWidth) * Header()->biBitCount + 31) / 32) * 4; }
  // A bitmap whose pixels lie inside the copy.
  bool Valid() {
    // The copy must hold a whole header before its fields are read. The limits on width and height
    // then keep the size sum below from overflowing; a negative height is a bitmap stored from the
    // top row down.
    if (bytes.size() < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER* h = Header();
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > bytes.size() || h->biWidth <= 0 || h->biHeight == 0 ||
        h->biWidth > 4096 || h->biHeight > 4096 || h->biHeight < -4096 || h->biCompression != 0)
      return false;
    const size_t rows = size_t(h->biHeight < 0 ? -h->biHeight : h->biHeight);
    return size_t(Bits() - bytes.data()) + Stride() * rows <= bytes.size();
  }
};

// The pixels are copied because Adjust writes into them, and resource memory is not for writing.
// False means a missing resource or one that Valid refuses.
bool LoadDib(int id, Dib* dib) {
  HRSRC res = FindResourceW(g_hImgResInst, MAKEINTRESOURCEW(id), RT_BITMAP);
  HGLOBAL data = res ? LoadResource(g_hImgResInst, res) : nullptr;
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!p) return false;
  dib->bytes.assign(p, p + SizeofResource(g_hImgResInst, res));
  return dib->Valid();
}

// The lightness histogram over the pixels, the padding of each row left out.
bool Histogram(Dib& dib, UINT32 bins[256], UINT64* pixels) {
  BITMAPINFOHEADER* h = dib.Header();
  const int w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  const int bpp = h->biBitCount;
  if (bpp != 8 && bpp != 24) return false;
  for (int y = 0; y < rows; ++y) {
    const BYTE* row = dib.Bits() + size_t(y) * dib.Stride();
    for (int x = 0; x < w; ++x) {
      BYTE r, g, b;
      if (bpp == 8) {
        const BYTE i = row[x];
        if (i >= dib.Colours()) continue;
        r = dib.Table()[i].rgbRed, g = dib.Table()[i].rgbGreen, b = dib.Table()[i].rgbBlue;
      } else {
        b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      }
      // Lightness is the mean of the strongest and the weakest channel: (200, 100, 100) counts in
      // bin 150.
      ++bins[(std::max({r, g, b}) + std::min({r, g, b})) / 2];
    }
  }
  *pixels = UINT64(w) * UINT64(rows);
  return true;
}

void Adjust(Dib& dib, int brightness, int contrast, int saturation) {
  BITMAPINFOHEADER* h = dib.Header();
  BYTE table[256];
  // The median matters just when contrast changes, so the histogram is skipped otherwise; 128 also
  // serves for depths that Histogram does not read.
  int median = 128;
  if (contrast != 0) {
    UINT32 bins[256] = {};
    UINT64 pixels = 0;
    if (Histogram(dib, bins, &pixels)) median = MedianLightness(bins, pixels);
  }
  BuildToneTable(brightness, contrast, median, table);
  if (h->biBitCount == 8) {
    // Changing the colour table recolours the pixels that index it, so the pixel bytes of an 8-bit
    // picture stay as they are.
    for (int i = 0; i < dib.Colours(); ++i) {
      RGBQUAD& q = dib.Table()[i];
      q.rgbRed = table[q.rgbRed], q.rgbGreen = table[q.rgbGreen], q.rgbBlue = table[q.rgbBlue];
    }
  } else if (h->biBitCount == 24) {
    const int w = h->biWidth, rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    for (int y = 0; y < rows; ++y) {
      BYTE* row = dib.Bits() + size_t(y) * dib.Stride();
      // The same table serves the three channels, so bytes can be mapped without regard to their
      // order. The row padding is not touched.
      for (int x = 0; x < 3 * w; ++x) row[x] = table[row[x]];
    }
  }
  if (saturation == 0 || h->biBitCount != 8) return;
  const ShellColour shell = LoadShellColour();
  for (int i = 0; i < dib.Colours(); ++i) {
    RGBQUAD& q = dib.Table()[i];
    const COLORREF c = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    COLORREF out;
    if (shell.toHls) {
      WORD hue = 0, light = 0, sat = 0;
      shell.toHls(c, &hue, &light, &sat);
      // The shell functions count saturation from 0 to 240: 120 becomes 180 at 50 and 60 at -50.
      // The clamp below keeps at least 1.
      int s = saturation < 0 ? MulDiv(sat, saturation + 100, 100) : sat + MulDiv(240 - sat, saturation, 100);
      out = shell.toRgb(hue, light, WORD(std::clamp(s, 1, 240)));
    } else {
      out = SaturateHsv(c, saturation);
    }
    q.rgbRed = GetRValue(out), q.rgbGreen = GetGValue(out), q.rgbBlue = GetBValue(out);
  }
}

void Blit(HDC dc, int x, int y, Dib& dib, DWORD rop) {
  BITMAPINFOHEADER* h = dib.Header();
  const int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  StretchDIBits(dc, x, y, h->biWidth, rows, 0, 0, h->biWidth, rows, dib.Bits(),
                reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, rop);
}

}  // namespace

void DrawAdjustmentPreview(const DRAWITEMSTRUCT* item, int image, int mask, int brightness, int contrast,
                           int saturation) {
  if (!item) return;
  Dib picture, cover;
  if (!LoadDib(image, &picture) || !LoadDib(mask, &cover)) return;
  // The sliders' -9 to 9 become percentages: 9 gives 100, 5 gives 56.
  auto scale = [](int v) { return std::clamp(MulDiv(v, 100, 9), -100, 100); };
  Adjust(picture, scale(brightness), scale(contrast), scale(saturation));
  const RECT& r = item->rcItem;
  auto at = [&](Dib& d, int* x, int* y) {
    BITMAPINFOHEADER* h = d.Header();
    const int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    *x = r.left + (r.right - r.left - h->biWidth) / 2;
    *y = r.top + (r.bottom - r.top - rows) / 2;
  };
  // The saved state brings back the stretch mode and the palette. It has to be restored before the
  // palette is deleted, since a palette still selected into a device context must not be deleted.
  const int saved = SaveDC(item->hDC);
  SetStretchBltMode(item->hDC, COLORONCOLOR);
  HPALETTE palette = CreateDibPalette(picture.Header());
  if (palette) {
    SelectPalette(item->hDC, palette, FALSE);
    RealizePalette(item->hDC);
  }
  int x = 0, y = 0, mx = 0, my = 0;
  at(picture, &x, &y);
  at(cover, &mx, &my);
  // Two inverting copies around the mask draw a shaped picture. Where the mask is black the middle
  // step clears the pixel and the last one leaves the picture; where it is white the two
  // inversions cancel and the background stays. Both picture copies must therefore use the same
  // position.
  Blit(item->hDC, x, y, picture, SRCINVERT);
  Blit(item->hDC, mx, my, cover, SRCAND);
  Blit(item->hDC, x, y, picture, SRCINVERT);
  RestoreDC(item->hDC, saved);
  if (palette) DeleteObject(palette);
}
