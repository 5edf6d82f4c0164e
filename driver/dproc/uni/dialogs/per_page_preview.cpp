// The per-page setting dialog's row picture and the tab drawing it shares
// with the tab text dialog.
#include "dialogs/per_page_preview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "face_lookup.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/preview.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/sheet_context.h"

namespace per_page {
namespace {

// A bitmap of the image library, with its size; released with the object.
struct Bitmap {
  explicit Bitmap(int id) : handle(g_hImgResInst ? LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(id)) : nullptr) {
    BITMAP bm{};
    if (handle && GetObjectW(handle, sizeof bm, &bm)) width = bm.bmWidth, height = bm.bmHeight;
  }
  ~Bitmap() {
    if (handle) DeleteObject(handle);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  HBITMAP handle;
  int width = 0, height = 0;
};

void Blit(HDC dc, int x, int y, const Bitmap& b, DWORD rop) {
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, b.handle);
  BitBlt(dc, x, y, b.width, b.height, src, 0, 0, rop);
  // The bitmap has to leave the DC before the Bitmap object deletes it, as GDI does not delete a
  // bitmap that is still selected.
  SelectObject(src, old);
  DeleteDC(src);
}

void TileBackground(HDC dc, int width, int height) {
  Bitmap tile(kBackgroundTile);
  // A tile size of 0 would keep the loops below from advancing, so a grey fill stands in for a
  // tile that is missing or has no size.
  if (!tile.handle || tile.width <= 0 || tile.height <= 0) {
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    return;
  }
  for (int y = 0; y < height; y += tile.height)
    for (int x = 0; x < width; x += tile.width) Blit(dc, x, y, tile, SRCCOPY);
}

std::u16string Widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }

std::u16string TabPaperName(INT32 size) {
  const TabPaperOption* o = FindTabPaperSize(size);
  if (!o) return {};
  std::u16string name;
  for (size_t i = 0; i < std::size(o->szName) && o->szName[i]; ++i) name += o->szName[i];
  return name;
}

// The title in white bold 9-point type, one line under the other.
void DrawTitle(HDC dc, const std::vector<std::u16string>& lines, int width, int height) {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  // A negative height asks for the character height without internal leading: 9 points at 96 dpi
  // give 9 x 96 / 72 = 12 pixels.
  lf.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const RECT clip{0, 0, width, height};
  int y = 5;
  for (const std::u16string& line : lines) {
    if (!line.empty()) ExtTextOutW(dc, 5, y, ETO_CLIPPED, &clip, line.c_str(), UINT(line.size()), nullptr);
    y += tm.tmHeight;
  }
  SelectObject(dc, old);
  DeleteObject(font);
}

// The staple position a per-page staple code shows.
int StapleModeOf(INT32 code, int current) {
  // Codes can share a position: 259 and 261 both give 3, 260 and 262 both give 4. A code outside
  // the range keeps the document's position.
  static const int kModes[] = {1, 2, 3, 4, 3, 4, 5, 6, 7, 8};  // codes 257 to 266
  return code >= 257 && code <= 266 ? kModes[code - 257] : current;
}

void DrawPaperPicture(HDC dc, int width, int height, const RowPicture& p) {
  const OEMDEV* settings = GetSheetDocSettings(p.ctx);
  if (!settings) return;
  const RECT area{0, 0, width, height};
  if (!p.entryRow || !p.entry) {
    DrawPerPagePaperView(settings, dc, &area, p.ctx, TRUE);
    DrawTitle(dc, {g_DispTexts.szPerPageTexts[2]}, width, height);
    return;
  }
  // The entry's settings on a copy of the document's.
  auto row = std::make_unique<OEMDEV>(*settings);
  const INT32 staple = LoadField<INT16>(p.entry, kPerPageStapleAt);
  // 255 keeps the document's staple. A code of 0 also passes here and switches stapling on, so the
  // test for 0 below must come after this one.
  if (staple != 255) {
    row->bStaple = 1;
    row->nStapleMode = BYTE(StapleModeOf(staple, row->nStapleMode));
  }
  if (staple == 0) row->bStaple = 0;
  const INT32 punch = LoadField<INT16>(p.entry, kPerPageHolePunchAt);
  if (punch != 255) row->bPunch = punch != 0;
  const INT32 printType = LoadField<INT32>(p.entry, kPerPagePrintTypeAt);
  if (printType == 1 || printType == 2) row->nDuplex = BYTE(printType);
  DrawPerPagePaperView(row.get(), dc, &area, p.ctx, printType == 0 || printType == 4 ? FALSE : TRUE);
  DrawTitle(dc, {std::u16string(g_DispTexts.szPerPageTexts[4]) + EntryText(p.entry, kPerPageTextAt, kPerPageTextUnits)},
            width, height);
}

void DrawTabPicture(HDC dc, int width, int height, const RowPicture& p) {
  const bool blank = LoadField<INT32>(p.entry, kPerPagePrintTypeAt) == 0;
  Bitmap paper(blank ? kBlankPaper : kPrintedPaper), mask(kPaperMask);
  const int f = (width - paper.width) / 2, e = (height - paper.height - 8) / 2 + 24;
  if (paper.handle && mask.handle) {
    // The mask has to go first: the AND clears the pixels where the mask is black, and the XOR
    // then brings the paper in there unchanged.
    Blit(dc, f, e, mask, SRCAND);
    Blit(dc, f, e, paper, SRCINVERT);
  }
  const TabPaper tab = TabPaperOf(p.list);
  const TabPaperOption* size = FindTabPaperSize(tab.nPaperSize);
  RECT r{f + 105, e + 3, f + 186, e + 160};
  const int saved = SaveDC(dc);
  // A size the model does not list passes a length of 0, which draws no tab.
  DrawTabSheetPreview(dc, p.entry, tab, &r, size ? size->Values[0] : 0, size ? size->Values[1] : 0);
  RestoreDC(dc, saved);
  std::u16string position = g_DispTexts.szPerPageTexts[3];
  if (p.tabNumber >= 1) {
    char t[32];
    std::snprintf(t, sizeof t, "%d/%d", p.tabNumber, tab.nNumberOfTab);
    position += Widen(t);
  }
  DrawTitle(dc,
            {std::u16string(g_DispTexts.szPerPageTexts[4]) + EntryText(p.entry, kPerPageTextAt, kPerPageTextUnits),
             TabPaperName(tab.nPaperSize), position},
            width, height);
}

}  // namespace

const TabPaperOption* FindTabPaperSize(INT32 size) {
  const void* list = g_pModelTable ? g_pModelTable->pTabPaperSizeList : nullptr;
  for (int i = 0; const TabPaperOption* o = OptionAt<TabPaperOption>(list, i); ++i)
    if (o->nValue == size) return o;
  return nullptr;
}

std::vector<TabTextLine> LayTabText(const BYTE* entry, const RECT& box, int fontHeight, int margin) {
  std::vector<TabTextLine> out;
  const std::u16string text = EntryText(entry, kCaptionAt, kCaptionUnits);
  if (text.empty()) return out;
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines.emplace_back();
      if (i + 1 < text.size()) ++i;  // the line feed after it
      continue;
    }
    lines.back() += text[i];
  }
  // A text ending in a carriage return has no line after it.
  const size_t n = text.size();
  // Without this the empty last line would count in m and shift the others: A and B at height 10,
  // centred on x 200, would start at 215 instead of 210.
  if (text[n - 1] == u'\r' || (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n')) lines.pop_back();
  const int m = int(lines.size());
  const int h = fontHeight, a = margin;
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const INT32 orient = LoadField<INT32>(entry, kOrientAt);
  const INT32 across = LoadField<INT32>(entry, kPositionHAt), along = LoadField<INT32>(entry, kPositionVAt);
  const bool flipped = orient == 1;
  int o = 0;
  for (int j = 0; j < m; ++j) {
    // An empty line is skipped before the offset moves, so the next line takes its place, while m
    // still counts it: A, empty, C at height 10 centred on x 200 go to 215 and 205.
    if (lines[size_t(j)].empty()) continue;
    TabTextLine line;
    line.text = lines[size_t(j)].substr(0, 64);
    // Text running down the tab has its top edge to the right, so x is the right edge of a line
    // and later lines step left. Two lines of height 10 in a box from 150 to 250 get 170 and 160
    // at the left place, 250 and 240 at the right.
    if (!flipped) {
      if (across == 0) {
        if (j == 0) o = m * h;
        line.x = box.left + o, o -= h;
      } else if (across == 1) {
        if (j == 0) o = m * h / 2;
        line.x = cx + o, o -= h;
      } else {
        line.x = box.right - o, o += h;
      }
    } else {
      // Text running up the tab has its top edge to the left, so lines step right instead: the
      // same box gives 150 and 160 at the left, 190 and 200 in the centre, 230 and 240 at the
      // right.
      if (across == 0) {
        line.x = box.left + o, o += h;
      } else if (across == 1) {
        if (j == 0) o = m * h / 2;
        line.x = cx - o, o -= h;
      } else {
        if (j == 0) o = m * h;
        line.x = box.right - o, o -= h;
      }
    }
    // The alignment follows the reading direction: text running down starts at the top, so the top
    // place is TA_LEFT, while text running up ends there and needs TA_RIGHT. At the bottom it is
    // the reverse.
    if (along == 1) {
      line.y = cy, line.align = TA_CENTER;
    } else if ((along == 0) != flipped) {
      line.y = along == 0 ? box.top + a : box.bottom - a, line.align = TA_LEFT;
    } else {
      line.y = along == 0 ? box.top + a : box.bottom - a, line.align = TA_RIGHT;
    }
    out.push_back(std::move(line));
  }
  return out;
}

void DrawTabTextInTab(HDC dc, const POINT (&tab)[4], const BYTE* entry, int margin, int fontHeight) {
  if (!dc || !entry) return;
  RECT box{tab[0].x, tab[0].y, tab[0].x, tab[0].y};
  for (const POINT& pt : tab) {
    box.left = std::min(box.left, pt.x), box.right = std::max(box.right, pt.x);
    box.top = std::min(box.top, pt.y), box.bottom = std::max(box.bottom, pt.y);
  }
  const std::vector<TabTextLine> lines = LayTabText(entry, box, fontHeight, margin);
  if (lines.empty()) return;
  const INT32 style = LoadField<INT32>(entry, kStyleAt), orient = LoadField<INT32>(entry, kOrientAt);
  const bool italic = style == 2 || style == 3;
  WCHAR face[kFontNameUnits] = {};
  for (size_t i = 0; i + 1 < kFontNameUnits; ++i) face[i] = LoadField<WCHAR>(entry, kFontNameAt + 2 * i);
  LOGFONTW lf{};
  if (!GetLogFontByFaceName(dc, nullptr, face, italic ? TRUE : FALSE, &lf)) lf = LOGFONTW{};
  // A positive height is the whole cell height, the same value LayTabText used as the line
  // spacing.
  lf.lfHeight = fontHeight;
  lf.lfWidth = 0;
  // Tenths of a degree counterclockwise: 900 runs up, 2700 down. The test for 1 must agree with
  // flipped in LayTabText, or lines would fall on the wrong side of their x.
  lf.lfEscapement = lf.lfOrientation = orient == 1 ? 900 : 2700;
  lf.lfWeight = style == 1 || style == 3 ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = lf.lfStrikeOut = 0;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  // The vertical form of a face carries an at sign before its name.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  size_t at = 0;
  if (orient == 2) lf.lfFaceName[at++] = u'@';
  // The name stops at 31 units so that the cleared last one ends it; after an at sign 30
  // characters of the face fit.
  for (size_t i = 0; i < 31 && face[i] && at + 1 < LF_FACESIZE; ++i) lf.lfFaceName[at++] = face[i];
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return;
  const int saved = SaveDC(dc);
  // The box alone would let text reach past the slanted ends, so the clip is the tab's own
  // outline.
  HRGN clip = CreatePolygonRgn(tab, 4, WINDING);
  if (clip) SelectClipRgn(dc, clip);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  for (const TabTextLine& line : lines) {
    SetTextAlign(dc, line.align | TA_TOP);
    ExtTextOutW(dc, line.x, line.y, ETO_CLIPPED, &box, line.text.c_str(), UINT(line.text.size()), nullptr);
  }
  // Restoring the DC takes the font out of it before the font is deleted, and undoes the clipping
  // and text settings.
  RestoreDC(dc, saved);
  if (clip) DeleteObject(clip);
  DeleteObject(font);
}

void DrawTabSheetPreview(HDC dc, const BYTE* entry, const TabPaper& tab, RECT* rect, INT32 /*sheetWidth*/,
                         INT32 sheetLength) {
  if (!dc || !entry || !rect) return;
  const INT32 size = LoadField<INT32>(entry, kFontSizeAt);
  const INT32 n = tab.nNumberOfTab;
  const int height = rect->bottom - rect->top;
  if (size == 0 || sheetLength <= 0 || n <= 0 || height <= 0) return;
  // The tab's length and the caption's height, in tenths of a millimetre.
  const INT64 spaces = 10 * (INT64(tab.nGap) + tab.nSpaceBelow + tab.nSpaceAbove);
  // Five tabs on a sheet of 2970 with spaces of 34, 34 and 10 mm give (2970 - 780 - 4) / 5 = 437.
  const INT64 l = (INT64(sheetLength) - spaces - n + 1) / n;
  if (l <= 0) return;
  // Points to tenths of a millimetre, rounded: 12 points give 42.
  const INT64 f = INT64(INT64(size) * 254 / 72.0 + 0.5);
  // The scale: the tab takes most of the height, its ends and the sheet's
  // rims around it; a short tab keeps the scale of a 378 one.
  double o = double(std::max<INT64>(l, 378)), r = 0.9, s = 0;
  int u = 0;
  auto cut = [&](double length) { return int(length * s); };
  bool shortened = false;
  for (;;) {
    // The ratio shrinks until tab, slants and rims fit. With height 157 and length 437 it stops at
    // 0.84: 131 pixels at scale 0.2998, and 131 + 16 + 10 = 157. The tiny addend keeps a product
    // that lands just under a whole number from losing a pixel.
    for (; r > 0; r -= 0.02) {
      u = int(height * r + 1e-9);
      s = u / o;
      if (u + 2 * cut(30) + 2 * cut(20) <= height) break;
    }
    if (r <= 0 || u <= 0) return;
    if (shortened || l >= 378) break;
    // A short tab goes round once more with its own length, the ratio set so that the scale stays
    // about that of 378: with height 157, length 145 first fits at 125 pixels and then becomes 145
    // / 378 x 125, cut to 47.
    shortened = true;
    o = double(l);
    r = int(double(l) / 378 * u) / double(height);
  }
  // 157 is the strip of 30 plus the tab of 127, the drawing's whole width. At scale 0.2998 that is
  // 47 pixels, so a rectangle 81 wide has 34 free and its left moves by 11.
  const int free = (rect->right - rect->left) - cut(157);
  if (free > 0) rect->left += free / 3;
  rect->top += (height - u - 2 * cut(30) - 2 * cut(20)) / 2;
  const int x0 = rect->left, y0 = rect->top, x1 = x0 + cut(30), x2 = x1 + cut(127);
  const int y1 = y0 + u + 2 * cut(30) + 2 * cut(20);
  // Clockwise from the top left. Corners 2 to 5 are the tab, its ends slanted by cut(20), and
  // serve again for the black outline and for the caption's clipping.
  const POINT shape[8] = {{x0, y0},          {x1, y0}, {x1, y0 + cut(30)}, {x2, y0 + cut(30) + cut(20)},
                          {x2, y1 - cut(30) - cut(20)}, {x1, y1 - cut(30)}, {x1, y1}, {x0, y1}};
  HBRUSH fill = CreateSolidBrush(RGB(255, 255, 128));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)), black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0)),
       yellow = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
  HGDIOBJ oldBrush = SelectObject(dc, fill), oldPen = SelectObject(dc, white);
  Polygon(dc, shape, 8);
  SelectObject(dc, black);
  const POINT outline[4] = {shape[2], shape[3], shape[4], shape[5]};
  Polyline(dc, outline, 4);
  MoveToEx(dc, x1, y0 + cut(30), nullptr);
  LineTo(dc, x1, y1 - cut(30));
  SelectObject(dc, yellow);
  const POINT rims[4] = {{x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}};
  Polyline(dc, rims, 4);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(fill), DeleteObject(white), DeleteObject(black), DeleteObject(yellow);
  const POINT tabCorners[4] = {shape[2], shape[3], shape[4], shape[5]};
  // The margin is 2 mm and the caption is scaled like the tab, so a height of 42 becomes 12 pixels
  // at 0.2998.
  DrawTabTextInTab(dc, tabCorners, entry, cut(20), int(double(f) * s));
}

void DrawRowPicture(HDC target, const RECT* item, const RowPicture& p) {
  if (!target || !item) return;
  const int width = item->right - item->left, height = item->bottom - item->top;
  if (width <= 0 || height <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  // The bitmap is made to match the target, because a new memory DC holds a one-bit bitmap and one
  // made to match dc would be monochrome.
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetStretchBltMode(dc, COLORONCOLOR);
  TileBackground(dc, width, height);
  // The null tests come before the field is read, and DrawTabPicture relies on them, as it reads
  // the entry without a test of its own.
  const bool tab = p.rowCount > 2 && p.entryRow && p.entry && p.list && LoadField<INT32>(p.entry, kPerPageTabPaperAt) == 1;
  if (tab) DrawTabPicture(dc, width, height, p);
  else DrawPaperPicture(dc, width, height, p);
  BitBlt(target, item->left, item->top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace per_page
