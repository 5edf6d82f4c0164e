// The function icon grid under the preview (control 1123): fifteen cells in
// five columns and three rows, one per function of the job, each with its
// icon and its preview tip.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/hints.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_frame.h"
#include "pages/preview.h"
#include "dialogs/stamp_dialogs.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

namespace {

// HeaderFooter() reads both through page::ReadUiInt; the second one matters only once the first is
// nonzero.
constexpr size_t kUiHeaderFootersFetched = sheet::kUiDeviceHeaderFooterValid,
                 kUiHeaderFootersEmpty = sheet::kUiNoDeviceHeaderFooters;

// What one square of the grid shows. Each icon pair is an image resource id followed by its mask
// id, and the tips are message numbers that AddPreviewTip joins into one tooltip, a line for each.
struct Cell {
  std::vector<std::pair<int, int>> icons;  // drawn over each other in order
  std::vector<INT32> tips;
};

// Turns the job's settings into cells without drawing anything. It holds references to the model
// table and the settings, so it must not outlive them; DrawFunctionIconGrid builds one for each
// draw.
struct Grid {
  const ModelTable& mt;
  const OEMDEV& s;
  const void* ctx;
  bool faxSheet;

  bool FormCreation() const {
    return (mt.nOverlayDlgType == 1 && s.bCreateForm) || (mt.nOverlayDlgType == 2 && s.nOverlay_Switch_op == 1);
  }
  // With a booklet made by the driver, duplex values 3 and 4 suppress the watermark, unless the
  // sheet is the fax one. OverlayOrWatermark() relies on this answer for both its icon and its
  // tip.
  bool WatermarkApplies() const {
    return s.bWmk && (faxSheet || !mt.bBookletByDriver || (s.nDuplex != 3 && s.nDuplex != 4));
  }

  // Form creation replaces the whole cell, so output method and tandem are not looked at then.
  // Otherwise the tandem icon goes in first, to lie underneath, while its tip goes last: method 9
  // with tandem draws 813, 803 and 815 and lists tips 6 and 7.
  Cell Job() const {
    Cell c;
    if (FormCreation()) return {{{801, 802}}, {8}};
    const bool tandem = mt.bTandem && s.bTandem;
    if (tandem) c.icons.push_back({813, 814});
    switch (s.nOutputMethod) {
      case 1: case 7: c.icons.push_back({807, 808}), c.tips = {2}; break;
      case 2: case 8: c.icons.push_back({809, 810}), c.tips = {3}; break;
      case 3: c.icons.insert(c.icons.end(), {{803, 804}, {811, 812}}), c.tips = {4}; break;
      case 4: case 10: c.icons.push_back({805, 806}), c.tips = {5}; break;
      case 9: c.icons.insert(c.icons.end(), {{803, 804}, {815, 816}}), c.tips = {6}; break;
      case 11: c.icons.push_back({1086, 1087}), c.tips = {9}; break;
      default: c.icons.push_back({803, 804}), c.tips = {1}; break;
    }
    if (tandem) c.tips.push_back(7);
    return c;
  }

  Cell Fold() const {
    Cell c;
    const bool cs = mt.bCenterStaple && s.bCenterStapleFold, tr = mt.bTrim && s.bTrim;
    // The icon used when no folding mode is in force: 833, or 837 for centre staple and fold, or
    // 839 when trimming is on as well. Trimming alone still gives 833.
    auto plain = [&] {
      if (mt.bCenterStaple && s.bCenterStapleFold) return tr ? std::pair{839, 840} : std::pair{837, 838};
      return std::pair{833, 834};
    };
    if (!mt.bFolding) {
      c.icons.push_back(plain());
      if (mt.bCenterStaple) c.tips.push_back(cs ? 81 : 80);
      return c;
    }
    if (s.bFolding) {
      // Each row is folding mode, image id and tip; the mask is always the image id plus one. Mode
      // 5, for instance, gives 849 and 850 with tip 55.
      static const int kModes[][3] = {{1, 861, 53}, {2, 861, 54}, {4, 847, 52},  {5, 849, 55},  {6, 851, 56},
                                      {7, 863, 57}, {8, 865, 58}, {9, 829, 59},  {10, 831, 60}, {11, 841, 61},
                                      {12, 843, 62}, {13, 857, 63}, {14, 859, 64}};
      // These values stay in force for a mode that is neither in the table nor 15, such as mode 3.
      int image = 845, tip = 51;
      for (const auto& m : kModes)
        if (m[0] == s.nFoldingMode) image = m[1], tip = m[2];
      // Mode 15 is kept out of the table because its image also depends on trimming.
      if (s.nFoldingMode == 15) image = tr ? 855 : 853, tip = 65;
      c.icons.push_back({image, image + 1});
      c.tips.push_back(tip);
    } else {
      c.icons.push_back(plain());
      c.tips.push_back(50);
    }
    if (mt.bCenterStaple) c.tips.push_back(s.bCenterStapleFold ? 81 : 80);
    if (mt.bTrim) c.tips.push_back(s.bTrim ? 91 : 90);
    // Only the last icon chosen is drawn.
    c.icons.erase(c.icons.begin(), c.icons.end() - 1);
    return c;
  }

  // The icons are pushed from the back of the document to the front, so that the front parts cover
  // the rear ones. With just a front cover in mode 5 the cell draws 873 and then 879, and its tips
  // start with 101, 105 and 108.
  Cell Cover() const {
    Cell c;
    const bool pp = mt.bPerPageSetting && s.CoverMFP.bUsePerPageSet;
    const bool pf = mt.bPICover && s.CoverMFP.bPIFCover, pb = mt.bPICover && s.CoverMFP.bPIBCover;
    if (pb) c.icons.push_back({881, 882});
    if (s.bBackCover) {
      if (s.nBackCoverMode == 1 || s.nBackCoverMode == 4) c.icons.push_back({867, 868});
      else if (s.nBackCoverMode == 2 || s.nBackCoverMode == 3 || s.nBackCoverMode == 5) c.icons.push_back({869, 870});
    }
    const bool any = s.bFrontCover || s.bBackCover || pf || pb;
    // The middle icon is drawn in every case. Per-page settings win over covers, and covers or
    // inserted sheets win over the plain picture.
    c.icons.push_back(pp ? std::pair{875, 876} : any ? std::pair{873, 874} : std::pair{871, 872});
    if (s.bFrontCover) {
      if (s.nFrontCoverMode == 1 || s.nFrontCoverMode == 4) c.icons.push_back({877, 878});
      else if (s.nFrontCoverMode == 2 || s.nFrontCoverMode == 3 || s.nFrontCoverMode == 5) c.icons.push_back({879, 880});
    }
    if (pf) c.icons.push_back({883, 884});
    c.tips.push_back(mt.bPerPageSetting && pp ? 102 : any ? 101 : 100);
    // Modes 1 and 4 share a tip, while 2, 3 and 5 have one each although they share an icon. Mind
    // the argument order: the tip for mode 5 comes last. A mode outside 1 to 5 adds no line.
    auto modeTip = [&](bool on, BYTE mode, INT32 off, INT32 m14, INT32 m2, INT32 m3, INT32 m5) {
      if (!on) return c.tips.push_back(off);
      if (mode == 1 || mode == 4) c.tips.push_back(m14);
      else if (mode == 2) c.tips.push_back(m2);
      else if (mode == 3) c.tips.push_back(m3);
      else if (mode == 5) c.tips.push_back(m5);
    };
    modeTip(s.bFrontCover, s.nFrontCoverMode, 103, 104, 106, 107, 105);
    modeTip(s.bBackCover, s.nBackCoverMode, 108, 109, 111, 112, 110);
    if (mt.bPICover) c.tips.insert(c.tips.end(), {pf ? 114 : 113, pb ? 116 : 115});
    return c;
  }

  Cell OverlayOrWatermark() const {
    if (!mt.bOverlay) {
      if (WatermarkApplies()) return {{{s.WmkInfo.bBkGrnd ? 909 : 908, 906}}, {s.WmkInfo.bBkGrnd ? 151 : 152}};
      return {{{907, 906}}, {150}};
    }
    const bool k2 = mt.nOverlayDlgType == 2;
    const bool printing = ((mt.nOverlayDlgType == 0 || mt.nOverlayDlgType == 1) && s.bOverlay) ||
                          (k2 && (s.nOverlay_Switch_op == 2 || s.nOverlay_Switch_op == 3));
    const bool wmk = WatermarkApplies();
    // The six overlay pictures exist twice, six ids apart, without and with a watermark. With a
    // watermark, dialog type 2 and switch 3, the job is printing an overlay: base 11118 gives
    // 11120 and 11121, with tip 244.
    const int base = wmk ? 11118 : 11112;
    // Tested before printing, so creating a form wins when the settings ask for both.
    if (FormCreation()) return {{{base + 4, base + 5}}, {k2 ? (wmk ? 242 : 238) : (wmk ? 224 : 221)}};
    if (printing) {
      const INT32 tip = k2 ? (s.nOverlay_Switch_op == 3 ? (wmk ? 244 : 240) : (wmk ? 243 : 239)) : (wmk ? 225 : 222);
      return {{{base + 2, base + 3}}, {tip}};
    }
    return {{{base, base + 1}}, {k2 ? (wmk ? 241 : 237) : (wmk ? 223 : 220)}};
  }

  Cell Colour() const {
    const bool mono = s.nColorMode == 1 || s.nColorMode >= 4;
    static const int kMono[10] = {931, 931, 941, 943, 939, 947, 933, 931, 935, 937};
    static const int kColour[10] = {911, 911, 923, 925, 919, 929, 913, 921, 915, 917};
    // A match value outside 1 to 9 falls back to entry 0, which keeps the table index in range.
    // The tables hold mask ids, so the image is one less: mono with match 3 gives 942 and 943 and
    // tip 183.
    const int m = s.nColorMatch >= 1 && s.nColorMatch <= 9 ? s.nColorMatch : 0;
    const int mask = (mono ? kMono : kColour)[m];
    return {{{mask - 1, mask}}, {(mono ? 180 : 160) + m}};
  }

  Cell CopyProtect() const {
    if (mt.nCopyProtect == 2) {
      if (!s.bCopyProtect) return {{{1101, 1102}}, {245}};
      // Op 3 gives images 1097 and 1098 with tip 248. An op outside 1 to 4 leaves the cell without
      // an icon.
      if (s.nCSE_CopyProtectOp >= 1 && s.nCSE_CopyProtectOp <= 4) {
        const int image = 1091 + 2 * s.nCSE_CopyProtectOp;
        return {{{image, image + 1}}, {245 + s.nCSE_CopyProtectOp}};
      }
      return {{}, {0}};
    }
    if (!s.bCopyProtect) return {{{956, 957}}, {226}};
    if (s.bCompositeMethod) return {{{11110, 11111}}, {mt.nCopyProtect == 256 ? 250 : 227}};
    return {{{11108, 11109}}, {228}};
  }

  Cell DateTime() const {
    const bool d = s.DateTimePageNo.bDateTime, p = s.DateTimePageNo.bPageNo;
    if (d && p) return {{{11128, 11129}}, {232}};
    if (d) return {{{11130, 11131}}, {231}};
    if (p) return {{{11124, 11125}}, {230}};
    return {{{11126, 11127}}, {229}};
  }

  Cell HeaderFooter() const {
    const INT32 fetched = page::ReadUiInt(ctx, kUiHeaderFootersFetched);
    auto mask = [](int m, INT32 tip) { return Cell{{{m - 1, m}}, {tip}}; };
    // Until the device's programs have been fetched, only the job's own switch can decide the
    // picture.
    if (!fetched) return s.bHeadFooter ? mask(11139, 234) : mask(11133, 233);
    if (page::ReadUiInt(ctx, kUiHeaderFootersEmpty)) return mask(11133, 229);
    if (!s.bHeadFooter) return mask(11133, 233);
    bool header = s.bHFE_PrintHeader, footer = s.bHFE_PrintFooter;
    const stamp_dialogs::HeaderFooterProgram& program = stamp_dialogs::ChosenHeaderFooterProgram(s.nHFE_DevSetting);
    // Header and footer count as present when either the job's own flags or one of the chosen
    // program's four items asks for them.
    for (int i = 0; i < 4; ++i) header = header || program.headerItems[i], footer = footer || program.footerItems[i];
    if (header && footer) return mask(11139, 234);
    if (footer) return mask(11135, 235);
    if (header) return mask(11137, 236);
    return mask(11133, 233);
  }

  const DeviceOptionEntry* Options() const { return g_pDeviceOptionTable; }
};

void AddPreviewTip(HWND dialog, HWND tooltip, const RECT& cell, const std::vector<INT32>& tips, const OEMDEV& s) {
  if (!tooltip || tips.empty()) return;
  std::u16string text;
  WCHAR title[33] = {};
  // The buffer is zeroed beforehand, so a title field shorter than 33 characters still ends in a
  // null. The field must not be larger than the buffer.
  std::memcpy(title, s.WmkInfo.szWmkTitle, sizeof s.WmkInfo.szWmkTitle);
  for (INT32 n : tips) {
    const WCHAR* m = GetModelMessage(kViewTipsStr, n);
    // The search stops at the slot's size, so a message that fills its slot without a null is not
    // read past its end.
    std::u16string line = m ? std::u16string(m, std::find(m, m + kMessageSlotUnits, u'\0')) : u"";
    // Messages 151 and 152 carry the watermark's title.
    if (n == 151 || n == 152) line = plat::CheckedFormatW(line.c_str(), {std::u16string(title)});
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  // The cell is measured from the corner of the grid, but the tooltip needs the dialog's client
  // coordinates. With the control at 200, 50 a cell starting at 3, 3 is registered at 203, 53.
  RECT at = cell;
  RECT grid{};
  if (HWND control = GetDlgItem(dialog, kIconGridControl)) {
    GetWindowRect(control, &grid);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&grid), 2);
    OffsetRect(&at, grid.left, grid.top);
  }
  AddToolTip(dialog, tooltip, text.data(), &at);
}

}  // namespace

void DrawIconCell(HDC dc, const RECT* cell, int image, int mask) {
  if (!image || !mask || !GetImgResInst()) return;
  HBITMAP img = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW(image));
  HBITMAP msk = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW(mask));
  BITMAP bm{};
  if (img && msk && GetObjectW(img, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
    const int cw = cell->right - cell->left, ch = cell->bottom - cell->top;
    int w = bm.bmWidth, h = bm.bmHeight, x = cell->left, y = cell->top;
    // Icons are only ever shrunk. One that fits is drawn unscaled at the cell's top left corner; a
    // larger one keeps its proportions and is centred, so 64 by 32 in a cell of 32 by 32 becomes
    // 32 by 16, placed 8 pixels down.
    if (w > cw || h > ch) {
      const double scale = std::min(static_cast<double>(ch) / h, static_cast<double>(cw) / w);
      w = static_cast<int>(w * scale), h = static_cast<int>(h * scale);
      x = cell->left + cw / 2 - w / 2, y = cell->top + ch / 2 - h / 2;
    }
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, msk);
    // The mask comes first: its black pixels clear the shape and its white ones keep the
    // background. The exclusive-or then paints the image into the cleared shape, which is why the
    // two steps cannot be swapped. Both use the image's size, so the mask must match it.
    StretchBlt(dc, x, y, w, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCAND);
    SelectObject(src, img);
    StretchBlt(dc, x, y, w, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCINVERT);
    // A bitmap cannot be deleted while a device context holds it, so the old one goes back first.
    SelectObject(src, old);
    DeleteDC(src);
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
}

// Everything is painted into a memory bitmap and copied to the target in one step. Placing a cell
// also registers its tip, so picture and text come from the same settings.
void DrawFunctionIconGrid(HDC target, const RECT* item, HWND dialog, HWND tooltip) {
  const void* ctx = page::PageContext(dialog);
  const OEMDEV* s = GetSheetDocSettings(ctx);
  const int w = item->right - item->left, h = item->bottom - item->top;
  if (!s || !g_pModelTable || w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(target);
  if (!dc) return;
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const RECT local{0, 0, w, h};
  FillRect(dc, &local, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const Grid g{*g_pModelTable, *s, ctx, GetSheetKind(ctx) == SheetKind::Fax};
  const ModelTable& mt = *g_pModelTable;
  // Three pixels stay free on each side, and the remainder of the division is left at the right
  // and bottom: a width of 214 gives cells of 41 and 3 spare pixels.
  const int cw = (w - 6) / 5, ch = (h - 6) / 3;
  auto place = [&](int row, int column, const Cell& c) {
    const RECT cell{3 + column * cw, 3 + row * ch, 3 + column * cw + cw, 3 + row * ch + ch};
    for (const auto& [image, mask] : c.icons) DrawIconCell(dc, &cell, image, mask);
    AddPreviewTip(dialog, tooltip, cell, c.tips, *s);
  };
  auto onOff = [](bool on, int offImage, INT32 offTip, int onImage, INT32 onTip) {
    return on ? Cell{{{onImage, onImage + 1}}, {onTip}} : Cell{{{offImage, offImage + 1}}, {offTip}};
  };
  // A function the model lacks leaves its cell white; cover, overlay or watermark, and colour are
  // placed on all models.
  if (mt.bJobRetention) place(0, 0, g.Job());
  if (mt.bImageShift) place(0, 1, onOff(s->bImgShift, 817, 20, 819, 21));
  if (mt.bChapter) place(0, 2, onOff(s->bChapterMode, 821, 30, 823, 31));
  if (mt.bDivideOutput) place(0, 3, onOff(s->bPageLoop, 825, 40, 827, 41));
  if (mt.bFolding || mt.bCenterStaple) place(0, 4, g.Fold());
  place(1, 0, g.Cover());
  if (mt.bOHPInterleave) {
    // The three images share mask 898, so here the mask is not the image id plus one.
    const int image = !s->bOHP ? 899 : s->nOHPMode == 2 ? 900 : 897;
    place(1, 2, Cell{{{image, 898}}, {!s->bOHP ? 130 : s->nOHPMode == 2 ? 132 : 131}});
  }
  place(1, 3, g.OverlayOrWatermark());
  if (mt.nCopyProtect != 0) place(1, 4, g.CopyProtect());
  place(2, 0, g.Colour());
  const DevOptionArea* area = GetSheetDevOptions(ctx);
  // The two device options lean opposite ways: authentication shows as on unless it is set to the
  // disabled value, account track shows as off unless it is set to the enabled one.
  if (mt.bUserAuthentication)
    place(2, 1, IsDevOptionSetTo(area, g.Options(), "DevUserAuthentication", "DevUserAuthentic_Dis")
                    ? Cell{{{948, 949}}, {200}}
                    : Cell{{{950, 951}}, {201}});
  if (mt.bAccountTrackSetting)
    place(2, 2, IsDevOptionSetTo(area, g.Options(), "DevAccountTrack", "DevAccountTrack_Ena")
                    ? Cell{{{954, 955}}, {211}}
                    : Cell{{{952, 953}}, {210}});
  if (mt.bDateTimePage) place(2, 3, g.DateTime());
  if (mt.bHFNumberIsHeaderFooter) place(2, 4, g.HeaderFooter());
  // Drawn after the cells so that no icon can cover the frame.
  DrawSunkenFrame(dc, &local);
  BitBlt(target, item->left, item->top, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}
