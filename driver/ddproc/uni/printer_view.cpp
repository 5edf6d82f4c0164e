/*
 * Paints the device picture and the page logos from bitmaps in the library's resources.
 * DrawPrinterView reads the installed options, stacks the body, paper units, highlights, hard-disk
 * badge and model name on a white ground, and copies the finished picture to the target in one
 * step if a memory canvas could be made. The layers are combined by raster operations, so their
 * order counts. Bitmaps are selected out of their DC before they are deleted. In a KIT_S build
 * DrawPrinterView draws nothing.
 */
#include "printer_view.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ddproc.h"
#include "dev_settings.h"
#include "device_caps.h"
#include "view_options.h"
#include "plat/kernel.h"
#include "plat/resource.h"

namespace {

// A bitmap of this library's resources (null when absent).
HBITMAP ViewBitmap(WORD id) { return LoadBitmapW(g_hDDInstance, MAKEINTRESOURCEW(id)); }

SIZE BitmapSize(HBITMAP bm) {
  BITMAP b{};
  GetObjectW(bm, sizeof b, &b);
  return SIZE{b.bmWidth, std::abs(b.bmHeight)};
}

#if !defined(KIT_S)
// Flags of the view record, by their byte offsets.
INT32 Flag(const PrinterViewInfo* info, size_t offset) {
  // The record is packed and its flags lie at odd offsets, so they are copied out rather than read
  // through a pointer.
  INT32 v;
  std::memcpy(&v, reinterpret_cast<const BYTE*>(info) + offset, sizeof v);
  return v;
}

// Draws bitmap ID centred on (cx, cy) with ROP through the scratch DC.
void BlitCentred(HDC target, HDC scratch, WORD id, int cx, int cy, DWORD rop, std::vector<HBITMAP>* loaded) {
  HBITMAP bm = ViewBitmap(id);
  if (!bm) return;
  // The caller's vector takes over the bitmap and deletes it after the last layer.
  loaded->push_back(bm);
  const SIZE s = BitmapSize(bm);
  HGDIOBJ old = SelectObject(scratch, bm);
  BitBlt(target, cx - s.cx / 2, cy - s.cy / 2, s.cx, s.cy, scratch, 0, 0, rop);
  SelectObject(scratch, old);
}

struct Pair {
  const char* tray;
  WORD image;
};
// Each number is the highlight's colour picture, and the number after it is its mask: InTray2 uses
// 113 and 114.
const Pair kTrayHighlights[] = {{"InTray1", 111}, {"InTray2", 113},      {"InTray3", 115},
                                {"InTray4", 117}, {"InTrayManual", 119}, {"InTrayLCT", 121}};

// The output destination highlight of the view, 0 for none.
WORD OutputHighlight(const PrinterViewInfo* info, const ViewOptions& v) {
  // nOutFlags starts at byte 49 with four bytes a flag, so 57, 61 and 65 are its elements 2, 3 and
  // 4.
  const bool f57 = Flag(info, 57), f61 = Flag(info, 61), f65 = Flag(info, 65);
  const bool fOther = Flag(info, 173) || Flag(info, 97);
  switch (v.nOutTrayUnit) {
    case 1:
      return f57 ? 250 : f61 ? 252 : fOther ? 254 : 0;
    case 2:
      return f57 ? 250 : f61 ? 252 : f65 ? 256 : fOther ? 254 : 0;
    case 3:
      return f57 ? 264 : 0;
    case 4:
      // When several flags are set the first test wins. Here 61 goes before 57, the reverse of
      // units 1 and 2.
      return f61 ? 262 : f57 ? (v.bPrinterOnly ? 260 : 258) : 0;
    default:
      return 0;
  }
}
#endif

}  // namespace

ZEMRA_EXPORT void DrawPrinterView(HDC hdc, const RECT* rect, const void* request) {
  const auto* info = static_cast<const PrinterViewInfo*>(request);
#if defined(KIT_S)
  // The fax kit's build shows no device picture.
  (void)hdc;
  (void)rect;
  (void)info;
#else
  if (!hdc || !rect || !info) return;
  ViewOptions v;
  const void* optionList;
  const void* areaPtr;
  // The pointers follow a single byte, so they are unaligned; offsets 1 and 9 hold for 8-byte
  // pointers.
  std::memcpy(&optionList, reinterpret_cast<const BYTE*>(info) + 1, sizeof optionList);
  std::memcpy(&areaPtr, reinterpret_cast<const BYTE*>(info) + 9, sizeof areaPtr);
  const auto* area = static_cast<const DevOptionArea*>(areaPtr);
  ReadViewOptions(optionList, area, &v);

  const int w = std::abs(rect->right - rect->left), h = std::abs(rect->bottom - rect->top);
  // Draw into a memory picture of the rectangle's size, or straight on the
  // target when that cannot be made.
  HDC mem = CreateCompatibleDC(hdc);
  // Made compatible with hdc and not with mem, because a new memory DC holds a monochrome bitmap
  // and would give a canvas without colour.
  HBITMAP canvas = mem ? CreateCompatibleBitmap(hdc, w, h) : nullptr;
  HGDIOBJ oldCanvas = nullptr;
  HDC draw = hdc;
  RECT r = *rect;
  if (mem && canvas) {
    oldCanvas = SelectObject(mem, canvas);
    draw = mem;
    r = RECT{0, 0, w, h};
  }
  // The rectangle may be reversed: from (220, 10) to (20, 210) gives left 20, width 200 and centre
  // x 120.
  const int left = std::min(r.left, r.right), top = std::min(r.top, r.bottom);
  RECT fill{left, top, left + w, top + h};
  FillRect(draw, &fill, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int cx = left + w / 2, cy = top + h / 2;

  HDC scratch = CreateCompatibleDC(hdc);
  std::vector<HBITMAP> loaded;
  BlitCentred(draw, scratch, 101, cx, cy, SRCAND, &loaded);
  static const WORD kInUnits[4] = {106, 103, 104, 105};
  // A unit outside 1 to 3 falls back to entry 0, bitmap 106.
  BlitCentred(draw, scratch, kInUnits[v.nInTrayUnit >= 1 && v.nInTrayUnit <= 3 ? v.nInTrayUnit : 0], cx, cy, SRCAND,
              &loaded);
  WORD outUnit = 0;
  switch (v.nOutTrayUnit) {
    case 1: outUnit = v.bSaddleKit ? 320 : 319; break;
    case 2: outUnit = v.bSaddleKit ? 322 : 321; break;
    case 3: outUnit = 323; break;
    case 4: outUnit = 324; break;
    default: break;
  }
  if (outUnit) BlitCentred(draw, scratch, outUnit, cx, cy, SRCAND, &loaded);

  if (info->bShowSelection) {
    char tray[33] = {};
    // The record's tray name may fill all 32 bytes, so the 33rd stays zero as the terminator.
    std::memcpy(tray, info->szInTray, sizeof info->szInTray);
    for (const Pair& p : kTrayHighlights) {
      if (std::strcmp(tray, p.tray) != 0) continue;
      // The mask goes first: where it is black the target turns black, and inverting with the
      // picture then leaves the picture's own colour. Where the mask is white and the picture
      // black, the target stays as it was.
      BlitCentred(draw, scratch, WORD(p.image + 1), cx, cy, SRCAND, &loaded);
      BlitCentred(draw, scratch, p.image, cx, cy, SRCINVERT, &loaded);
    }
    if (WORD m = OutputHighlight(info, v)) {
      BlitCentred(draw, scratch, WORD(m + 1), cx, cy, SRCAND, &loaded);
      BlitCentred(draw, scratch, m, cx, cy, SRCINVERT, &loaded);
    }
  }

  // The hard-disk badge, its top-right corner 8 pixels in from the picture's.
  if (HBITMAP badge = ViewBitmap(v.bHardDisk ? 602 : 601)) {
    loaded.push_back(badge);
    const SIZE s = BitmapSize(badge);
    HGDIOBJ old = SelectObject(scratch, badge);
    // In a 200-pixel rectangle a badge 39 wide starts 200 - 8 - 39 = 153 pixels from the left.
    BitBlt(draw, left + w - 8 - s.cx, top + 8, s.cx, s.cy, scratch, 0, 0, SRCAND);
    SelectObject(scratch, old);
  }

  // The model name, when the model has more than one machine.
  int index = 0;
  const BYTE* machine = FindDeviceOption(optionList, "OpMachine", &index);
  const BYTE* selected = machine && OptionCount(machine) > 1 ? SelectedOption(machine, index, area) : nullptr;
  if (selected) {
    WCHAR name[49] = {};
    std::memcpy(name, selected + 48, 48 * sizeof(WCHAR));
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    // Nine points in pixels, which is 12 at 96 dpi; the minus sign asks for character height
    // instead of cell height.
    lf.lfHeight = -MulDiv(9, GetDeviceCaps(draw, LOGPIXELSY), 72);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(draw, font);
    const int oldMode = SetBkMode(draw, TRANSPARENT);
    TextOutW(draw, left + 4, top + 4, name, lstrlenW(name));
    SetBkMode(draw, oldMode);
    SelectObject(draw, oldFont);
    DeleteObject(font);
  }

  if (draw == mem) BitBlt(hdc, std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), w, h, mem, 0, 0,
                          SRCCOPY);
  if (scratch) DeleteDC(scratch);
  for (HBITMAP bm : loaded) DeleteObject(bm);
  if (mem) {
    // A bitmap cannot be deleted while selected into a DC, so the canvas is released from mem
    // first.
    if (oldCanvas) SelectObject(mem, oldCanvas);
    DeleteDC(mem);
  }
  if (canvas) DeleteObject(canvas);
#endif
}

ZEMRA_EXPORT BOOL DrawLogoImage(HDC hdc, HWND dialog, const RECT*, INT pageKind) {
  HBITMAP mask = ViewBitmap(500), image = ViewBitmap(501);
  BOOL result = FALSE;
  if (mask && image && hdc && dialog) {
    HWND anchor = GetDlgItem(dialog, 1074);
    if (WORD(pageKind) == 6) {
      // Control 1301 moves up so that its bottom touches control 1007.
      HWND moving = GetDlgItem(dialog, 1301), below = GetDlgItem(dialog, 1007);
      RECT m{}, b{};
      if (moving && below && GetWindowRect(moving, &m) && GetWindowRect(below, &b)) {
        // Screen coordinates: with control 1007 at 300 and a height of 40, control 1301 gets its
        // top at 260. Both points are then mapped into the dialog.
        POINT pts[2] = {{m.left, b.top - (m.bottom - m.top)}, {b.left, b.top}};
        MapWindowPoints(nullptr, dialog, pts, 2);
        SetWindowPos(moving, nullptr, pts[0].x, pts[0].y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
      }
    }
    RECT a{};
    if (anchor && GetWindowRect(anchor, &a)) {
      POINT pt[2] = {{a.left, a.top}, {a.right, a.bottom}};
      MapWindowPoints(nullptr, dialog, pt, 2);
      const SIZE s = BitmapSize(image);
      HDC scratch = CreateCompatibleDC(hdc);
      // The logo's right edge lines up with the anchor's, and its bottom ends 8 pixels above the
      // anchor's top.
      const int x = pt[1].x - s.cx, y = pt[0].y - 8 - s.cy;
      HGDIOBJ old = SelectObject(scratch, image);
      // Where the image is white this turns the target white, and the AND below then puts the mask
      // bitmap's colour there. Where the image is black and the mask white, the target shows
      // through.
      BitBlt(hdc, x, y, s.cx, s.cy, scratch, 0, 0, SRCPAINT);
      SelectObject(scratch, mask);
      BitBlt(hdc, x, y, s.cx, s.cy, scratch, 0, 0, SRCAND);
      SelectObject(scratch, old);
      DeleteDC(scratch);
    }
  }
  // The result is that of the last deletion, so it stays FALSE when neither bitmap is present.
  if (mask) result = DeleteObject(mask);
  if (image) result = DeleteObject(image);
  return result;
}

ZEMRA_EXPORT BOOL DrawLogoVersionTab(HDC hdc, void*, INT cx, INT cy) {
  HBITMAP logo = ViewBitmap(502), image = ViewBitmap(503);
  BOOL result = FALSE;
  if (logo && hdc) {
    const SIZE s = BitmapSize(logo);
    const int x = cx - s.cx / 2, y = cy - s.cy / 2;
    HDC scratch = CreateCompatibleDC(hdc);
    // Bitmap 503 is optional. With it the logo is blended in two steps as in DrawLogoImage;
    // without it the logo is copied whole, its background included.
    HGDIOBJ old = SelectObject(scratch, image ? image : logo);
    if (image) {
      BitBlt(hdc, x, y, s.cx, s.cy, scratch, 0, 0, SRCPAINT);
      SelectObject(scratch, logo);
      BitBlt(hdc, x, y, s.cx, s.cy, scratch, 0, 0, SRCAND);
    } else {
      BitBlt(hdc, x, y, s.cx, s.cy, scratch, 0, 0, SRCCOPY);
    }
    SelectObject(scratch, old);
    result = DeleteDC(scratch);
  }
  if (image) result = DeleteObject(image);
  if (logo) result = DeleteObject(logo);
  return result;
}
