// Draws one paper-view-like picture into a 400 x 300 DIB: a page shadow and
// sheet, several blits of a small page image (mask then image), a staple
// mark, a rotated watermark string, a caption and frame lines. Reports
// pictures per second. With ZEMRA_GDI_PNG_DIR set, the last picture is
// written there as a PNG.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "plat/gdi.h"
#include "plat/user.h"

namespace {

struct Scene {
  HDC dc, sprite, mask;
  HBITMAP dib, spriteBm, maskBm;
  HGDIOBJ oldDib, oldSprite, oldMask;
  HFONT caption, watermark;
  HPEN frame;
  HBRUSH shadow, paper, staple;

  Scene() {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 400, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    oldDib = SelectObject(dc, dib);
    // A page thumbnail (image on black) and its mask (black where the image is).
    sprite = CreateCompatibleDC(screen);
    spriteBm = CreateCompatibleBitmap(screen, 60, 80);
    oldSprite = SelectObject(sprite, spriteBm);
    PatBlt(sprite, 0, 0, 60, 80, BLACKNESS);
    HBRUSH ink = CreateSolidBrush(RGB(40, 80, 160));
    for (int y = 8; y < 72; y += 8) {
      RECT r{6, y, 54, y + 4};
      FillRect(sprite, &r, ink);
    }
    DeleteObject(ink);
    mask = CreateCompatibleDC(screen);
    maskBm = CreateBitmap(60, 80, 1, 1, nullptr);
    oldMask = SelectObject(mask, maskBm);
    PatBlt(mask, 0, 0, 60, 80, WHITENESS);
    for (int y = 8; y < 72; y += 8) PatBlt(mask, 6, y, 48, 4, BLACKNESS);
    ReleaseDC(nullptr, screen);
    caption = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    watermark = CreateFontW(-28, 0, 300, 300, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    frame = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    shadow = CreateSolidBrush(RGB(128, 128, 128));
    paper = CreateSolidBrush(RGB(255, 255, 255));
    staple = CreateSolidBrush(RGB(90, 90, 90));
  }

  ~Scene() {
    SelectObject(dc, oldDib);
    SelectObject(sprite, oldSprite);
    SelectObject(mask, oldMask);
    for (HGDIOBJ h : {static_cast<HGDIOBJ>(dib), static_cast<HGDIOBJ>(spriteBm), static_cast<HGDIOBJ>(maskBm),
                      static_cast<HGDIOBJ>(caption), static_cast<HGDIOBJ>(watermark), static_cast<HGDIOBJ>(frame),
                      static_cast<HGDIOBJ>(shadow), static_cast<HGDIOBJ>(paper), static_cast<HGDIOBJ>(staple)})
      DeleteObject(h);
    DeleteDC(sprite);
    DeleteDC(mask);
    DeleteDC(dc);
  }

  void Draw() {
    RECT all{0, 0, 400, 300};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(16)));  // button face
    RECT sh{64, 24, 344, 284}, pg{60, 20, 340, 280};
    FillRect(dc, &sh, shadow);
    FillRect(dc, &pg, paper);
    // Four pages per sheet: mask then image.
    for (int i = 0; i < 4; ++i) {
      int x = 80 + (i % 2) * 130, y = 35 + (i / 2) * 120;
      BitBlt(dc, x, y, 60, 80, mask, 0, 0, SRCAND);
      BitBlt(dc, x, y, 60, 80, sprite, 0, 0, SRCINVERT);
      StretchBlt(dc, x + 70, y + 20, 30, 40, sprite, 0, 0, 60, 80, SRCPAINT);
    }
    RECT st{70, 26, 90, 30};
    FillRect(dc, &st, staple);
    HGDIOBJ op = SelectObject(dc, frame);
    MoveToEx(dc, 60, 150, nullptr);
    LineTo(dc, 340, 150);
    MoveToEx(dc, 200, 20, nullptr);
    LineTo(dc, 200, 280);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(200, 40, 40));
    HGDIOBJ of = SelectObject(dc, watermark);
    TextOutW(dc, 110, 200, u"CONFIDENTIAL", 12);
    SelectObject(dc, caption);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT cap{0, 284, 400, 300};
    DrawTextW(dc, u"A4 (210 x 297 mm), 4 pages per sheet", -1, &cap, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, of);
    SelectObject(dc, op);
  }
};

void BM_PaperView(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.Draw();
    benchmark::ClobberMemory();
  }
  state.counters["pictures_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
  if (const char* dir = std::getenv(plat::gdi::kPngDumpEnv))
    plat::gdi::SavePng(scene.dc, (std::string(dir) + "/paper_view.png").c_str());
}
BENCHMARK(BM_PaperView)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
