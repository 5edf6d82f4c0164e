/*
 * Works out the page's size, margins, shifts and scales, and writes the PostScript set-up text
 * that carries them. GetPageGeometry is the base: GetPrintableArea turns its result into dots, and
 * the centring offsets, the binding reduction and the clip rectangle build on that area. The Emit
 * functions read the device's settings and pdev and append to the PsOut they are given. Their
 * output has an order: the rate definitions must come before text that uses rate (the N-up start
 * line, the percent scale line), and the clip aliases before the clip redefinitions that call
 * them.
 */
#include "page_setup.h"

#include <algorithm>
#include <cstring>

#include "model/model_table.h"
#include "paper_lookup.h"
#include "plat/kernel.h"

namespace {

// Lines 1 to 34 of the N-up procedure set (line 10 differs for layout 5).
constexpr const char* kNupHead[] = {
    "userdict {dup type /dicttype eq {dup /definenup known {begin exit}{pop} ifelse}",
    "{pop dup type /dicttype ne {pop} if} ifelse} forall",
    "/definenup where {",
    "dup /definenup undef begin",
    "userdict /nupdict 10 dict put nupdict begin",
    "%%BeginResource: file Pscript_Nup 5.0 0",
    "U `/realshowpage 0 d/$m matrix d/nx_nup 0 d/ny_nup 0 d/pagew_nup 0 d/pageh_nup",
    "0 d/paperw_nup 0 d/paperh_nup 0 d/nups 0 d/pgx_nup 0 d/pgy_nup 0 d",
    "/papermarg_nup 1 d/pagemarg_nup 10 d/framenup T d/nupv 15 array d/xoffset 0 d",
    "/yoffset 0 d/borderlinetype 0 d/nupangle 0 d/isx 0 d/isy 0 d/bsx 0 d/bsy 0 d",
    "/divrate 0 d/bsarate 0 d E/definenup{/LH/nupshowpage ld",
    "nupv astore !/pgx_nup 0 store/pgy_nup 0 store}bd/startnup{! ! nupv aload !",
    "/ny_nup ~ store/nx_nup ~ store/pageh_nup ~ store/pagew_nup ~ store ! @/nupangle",
    "~ store R/bsarate ~ store/divrate ~ store/bsy ~ store/bsx ~ store/isy ~ store",
    "/isx ~ store/borderlinetype ~ store/pgy_nup ~ store/pgx_nup ~ store clippath",
    "/nups",
    "pathbbox 3 -1 $ sub papermarg_nup sub ny_nup V pagemarg_nup sub pageh_nup V ~ 3",
    "-1 $ sub papermarg_nup sub nx_nup V pagemarg_nup sub pagew_nup V 2 copy gt{~}if",
    "! store nups @ +S/paperw_nup pagew_nup pagemarg_nup nups V add store/paperh_nup",
    "pageh_nup pagemarg_nup nups V add store pathbbox $m aload ! pagemarg_nup nups V",
    "@ 8 ^ 11 ^ sub paperh_nup ny_nup mul sub add 2 V ~ 9 ^ 12 ^ sub paperw_nup",
    "nx_nup mul sub add 2 V 7 ^ 0 eq{8 -4 $ 4 2 $ 8 4 $}if 8 -2 $ add 0 gt{9}{neg 7}",
    "? ^ add 4 -1 $ sub ~ 5 -2 $ add 0 gt{5}{neg 3}? ^ add 3 -1 $ sub 2 copy/yoffset",
    "~ store/xoffset ~ store + ! ! ! !/paperw_nup paperw_nup paperh_nup $m",
    "idtransform abs/paperh_nup ~ store abs store/pagew_nup pagew_nup pageh_nup $m",
    "idtransform abs/pageh_nup ~ store abs store $m 0 get abs $m 1 get abs lt{",
    "/nx_nup ny_nup/ny_nup nx_nup store store}if borderlinetype 0 gt{.48 nups V Lw}",
    "{/framenup F d}? $m concat pgx_nup paperw_nup mul bsarate mul",
    "pgy_nup paperh_nup mul bsarate mul + $m matrix invertmatrix concat N startpage}",
    "bd/reinitnup",
    "{startnup}bd/startpage{: nupbssetxy ~ isx add ~ isy add nupbsscale $m transform",
    "pagew_nup bsarate mul pageh_nup bsarate mul $m dtransform rc}bd/realshowpage/LH",
    "ld/nupshowpage{; $m concat framenup{: nupimageshift pagemarg_nup 2 V nups V",
    "@ $m idtransform abs neg ~ abs neg ~ paperw_nup bsarate mul paperh_nup bsarate",
};
static_assert(sizeof kNupHead / sizeof kNupHead[0] == 34);
constexpr const char* kNupLine10Layout5 =
    "/yoffset 0 d/borderlinewidth 0 d/nupangle 0 d/isx 0 d/isy 0 d/bsx 0 d/bsy 0 d";

// Closes what kNupHead leaves open: the last line ends the block begun at "/definenup where {",
// and nupdict is pushed just before it, so it stays the current dictionary for the text that
// follows.
constexpr const char* kNupTail[] = {
    "/nupbsscale{~ nups V divrate V ~ nups V divrate V}bd/nupbssetxy{nupangle -90 eq",
    "{bsx bsy}if nupangle 0 eq{bsx bsy}if nupangle 90 eq{bsx neg bsy neg}if nupangle",
    "180 eq{bsx neg bsy neg}if}bd/nupimageshift{nupbssetxy ~ isx add ~ isy add",
    "nupbsscale +}bd/nupborderline{/rh ~ store/rw ~ store/oy ~ store/ox ~ store",
    "pgx_nup 0 gt{ox oy M 0 rh - K}if pgx_nup nx_nup 1 sub lt{ox rw add oy M 0 rh -",
    "K}if pgy_nup 0 gt{ox oy M rw 0 - K}if pgy_nup ny_nup 1 sub lt{ox oy rh add M rw",
    "0 - K}if}bd",
    "%%EndResource",
    "end",
    "end",
    "end",
    "nupdict begin",
    "} if",
};
static_assert(sizeof kNupTail / sizeof kNupTail[0] == 13);

// The five variants carry on the nupshowpage procedure in mid-body where kNupHead stops, so a
// variant must be written straight after the head. They differ in the order the cells are filled.
// This one steps pgx_nup up and moves to the next pgy_nup at the end of a row: on 2 by 2 cells
// (0,0), (1,0), (0,1), (1,1). The lists end in nullptr because their lengths differ: kVariantD has
// six lines, the others five.
constexpr const char* kVariantA[] = {
    "mul borderlinetype 1 eq{rs}if borderlinetype 2 eq{nupborderline}if ;}if/pgx_nup",
    "pgx_nup 1 add @ nx_nup eq{! 0 store paperw_nup 1 nx_nup sub mul/pgy_nup pgy_nup",
    "1 add @ ny_nup eq{! 0 store paperh_nup 1 ny_nup sub mul}{store paperh_nup}?}",
    "{store paperw_nup 0}? ~ bsarate mul ~ bsarate mul + $m matrix invertmatrix",
    "concat startpage}bd/finalpage{; realshowpage/LH/realshowpage ld}bd", nullptr};
// Steps pgy_nup up first, then pgx_nup: (0,0), (0,1), (1,0), (1,1).
constexpr const char* kVariantB[] = {
    "mul borderlinetype 1 eq{rs}if borderlinetype 2 eq{nupborderline}if ;}if/pgy_nup",
    "pgy_nup 1 add @ ny_nup eq{! 0 store paperh_nup 1 ny_nup sub mul/pgx_nup pgx_nup",
    "1 add @ nx_nup eq{! 0 store paperw_nup 1 nx_nup sub mul}{store paperw_nup}?}",
    "{store paperh_nup 0}? ~ bsarate mul ~ bsarate mul ~ + $m matrix invertmatrix",
    "concat startpage}bd/finalpage{; realshowpage/LH/realshowpage ld}bd", nullptr};
// Counts pgx_nup down and restarts it at nx_nup - 1 with the next pgy_nup, so 2 by 2 cells run
// (1,0), (0,0), (1,1), (0,1). The first cell comes from EmitNupStartLine.
constexpr const char* kVariantC[] = {
    "mul borderlinetype 1 eq{rs}if borderlinetype 2 eq{nupborderline}if ;}if/pgx_nup",
    "pgx_nup 1 sub @ -1 eq{! nx_nup 1 sub store paperw_nup nx_nup 1 sub mul/pgy_nup",
    "pgy_nup 1 add @ ny_nup eq{! 0 store paperh_nup 1 ny_nup sub mul}{store",
    "paperh_nup}?}{store paperw_nup neg 0}? ~ bsarate mul ~ bsarate mul + $m matrix",
    "invertmatrix concat startpage}bd/finalpage{; realshowpage/LH/realshowpage ld}bd", nullptr};
// Steps pgy_nup up first, then pgx_nup down: (1,0), (1,1), (0,0), (0,1).
constexpr const char* kVariantD[] = {
    "mul borderlinetype 1 eq{rs}if borderlinetype 2 eq{nupborderline}if ;}if/pgy_nup",
    "pgy_nup 1 add @ ny_nup eq{! 0 store paperh_nup 1 ny_nup sub mul/pgx_nup pgx_nup",
    "1 sub @ -1 eq{! nx_nup 1 sub store paperw_nup nx_nup 1 sub mul}{store",
    "paperw_nup neg}?}{store paperh_nup 0}? ~ bsarate mul ~ bsarate mul ~ + $m",
    "matrix invertmatrix concat startpage}bd/finalpage{; realshowpage/LH",
    "/realshowpage ld}bd", nullptr};
// Counts pgy_nup down first, then pgx_nup up: one column of two cells runs (0,1), (0,0).
constexpr const char* kVariantE[] = {
    "mul borderlinetype 1 eq{rs}if borderlinetype 2 eq{nupborderline}if ;}if/pgy_nup",
    "pgy_nup 1 sub @ -1 eq{! ny_nup 1 sub store paperh_nup ny_nup 1 sub mul/pgx_nup",
    "pgx_nup 1 add @ nx_nup eq{! 0 store paperw_nup 1 nx_nup sub mul}{store paperw_nup}?}",
    "{store 0 paperh_nup neg}? ~ bsarate mul ~ bsarate mul + $m matrix invertmatrix",
    "concat startpage}bd/finalpage{; realshowpage/LH/realshowpage ld}bd", nullptr};

// The orientation matters for layout 3 only. The choice must agree with EmitNupStartLine, which
// starts layout 3 at column 1 in portrait, where kVariantC counts columns down, and at row 1
// otherwise, where kVariantE counts rows down.
const char* const* VariantOf(int layout, int orientation) {
  if (layout == 5) return kVariantB;
  if (layout == 1 || layout == 6 || (layout == 3 && orientation == 1)) return kVariantC;
  if (layout == 7) return kVariantD;
  if (layout == 3) return kVariantE;
  return kVariantA;
}

void Line(PsOut& out, const char* text) {
  out.Text(text);
  out.Text("\r\n");
}

const OEMDEV& S(PDEVOBJ dev) { return *SettingsOf(dev); }
const OemPdev& P(PDEVOBJ dev) { return *PdevOf(dev); }

int Reso(int r) { return r > 0 ? r : 600; }

}  // namespace

namespace {

// The margins of the page's paper at a resolution, from the paper's model
// entry when it lists margins in dots per resolution (six rows of
// resolution, left, top, right, bottom) and one row is for that resolution;
// converted to tenths of a millimetre.
bool ResolutionMargins(PDEVOBJ dev, INT32 resolution, INT32 out[4]) {
  if (resolution <= 0) return false;
  CHAR name[32];
  INT32 id = 0;
  PageSheetInfo info{};
  BYTE data[128];
  if (!GetPagePaperEntry(g_pModelTable, SettingsOf(dev), name, &id, &info, data, dev->hPrinter)) return false;
  // The paper block: four margins, the six rows, four values, then the
  // flags of the margins, the rows and the values.
  constexpr size_t kRows = 16, kRowsFlag = 16 + 120 + 16 + 4;
  INT32 flag = 0;
  std::memcpy(&flag, info.Printable + kRowsFlag, sizeof flag);
  if (!flag) return false;
  for (int row = 0; row < 6; ++row) {
    INT32 r[5];
    std::memcpy(r, info.Printable + kRows + 20 * row, sizeof r);
    if (r[0] != resolution) continue;
    // The first row for the resolution decides: a negative margin in it rejects the entry, and
    // later rows are not tried.
    if (r[1] < 0 || r[2] < 0 || r[3] < 0 || r[4] < 0) return false;
    // Rounded to the nearest tenth of a millimetre: 100 dots at 600 give (100 * 254 + 300) / 600 =
    // 42.
    for (int i = 0; i < 4; ++i) out[i] = INT32((INT64(r[i + 1]) * 254 + resolution / 2) / resolution);
    return true;
  }
  return false;
}

}  // namespace

// Rounds twice, first to hundredths of an inch, then to points: 50 gives (5000 + 127) / 254 = 20,
// then (1440 + 50) / 100 = 14.
INT32 TenthMmToPoints(INT32 m) { return ((m * 100 + 127) / 254 * 72 + 50) / 100; }

PageGeometry GetPageGeometry(PDEVOBJ dev) {
  PageGeometry g;
  const OEMDEV& s = S(dev);
  SIZE size{};
  RECT margins{};
  if (!GetPageExtentAndMargins(g_pModelTable, &s, &size, &margins, dev ? dev->hPrinter : nullptr)) {
    size.cx = s.sizPaper.cx;
    size.cy = s.sizPaper.cy;
    margins = {s.rcMargin.left, s.rcMargin.top, s.rcMargin.right, s.rcMargin.bottom};
  }
  g.width = size.cx;
  g.length = size.cy;
  g.margin[0] = margins.left;
  g.margin[1] = margins.top;
  g.margin[2] = margins.right;
  g.margin[3] = margins.bottom;
  INT32 dots[4];
  // These margins replace the earlier ones as a set, and must do so before the point values are
  // derived from them. The horizontal resolution picks the row.
  if (dev && ResolutionMargins(dev, Reso(s.nResoH), dots)) std::memcpy(g.margin, dots, sizeof dots);
  // The custom size is rounded to the nearest point, the others are cut off: a length of 2970 is
  // 842 points as custom and 841 otherwise.
  const bool custom = s.nPaperSize == 256;
  g.widthPt = custom ? (g.width * 72 + 127) / 254 : g.width * 72 / 254;
  g.lengthPt = custom ? (g.length * 72 + 127) / 254 : g.length * 72 / 254;
  for (int i = 0; i < 4; ++i) g.marginPt[i] = TenthMmToPoints(g.margin[i]);
  return g;
}

int NupProcSetLineCount(int layout, int orientation) {
  int n = 34 + 13;
  for (const char* const* v = VariantOf(layout, orientation); *v; ++v) ++n;
  return n;
}

void EmitNupProcSet(PsOut& out, int layout, int orientation) {
  for (int i = 0; i < 34; ++i) Line(out, (i == 9 && layout == 5) ? kNupLine10Layout5 : kNupHead[i]);
  for (const char* const* v = VariantOf(layout, orientation); *v; ++v) Line(out, *v);
  for (const char* t : kNupTail) Line(out, t);
}

bool IsOutputPaperConversion(PDEVOBJ dev) {
  const OEMDEV& s = S(dev);
  if (s.nOutPaperSize == 358) return true;
  // These two sizes count as a conversion only when the output paper is found; 358 needs no
  // lookup.
  if (s.nOutPaperSize == 356 || s.nOutPaperSize == 357) {
    CHAR name[32];
    INT32 id = 0;
    PageSheetInfo info;
    BYTE data[128];
    return LookupOutputPaper(g_pModelTable, &s, name, &id, &info, data) != 0;
  }
  return false;
}

void GetImageShift(PDEVOBJ dev, INT32* x, INT32* y) {
  *x = *y = 0;
  const OEMDEV& s = S(dev);
  if (!g_pModelTable || !g_pModelTable->bImageShift || !s.bImgShift) return;
  // Each face has its own shift in tenths of a millimetre: 100 at 600 dots per inch is 236 dots. A
  // direction flag of 0 makes the shift negative.
  const auto& v = P(dev).bFrontFace ? s.ImgShiftFronSide : s.ImgShiftBackSide;
  *x = MulDiv(v.nX, Reso(s.nResoH), 254);
  *y = MulDiv(v.nY, Reso(s.nResoV), 254);
  if (v.byHShift == 0) *x = -*x;
  if (v.byVShift == 0) *y = -*y;
}

namespace {

// The binding width of a face in tenths of a millimetre: the settings keep
// it in whole millimetres.
int BindingTenths(const OEMDEV& s, bool frontFace) { return 10 * (frontFace ? s.nBindingUp : s.nBindingDown); }

}  // namespace

void GetBindingShift(PDEVOBJ dev, INT32* x, INT32* y) {
  *x = *y = 0;
  const OEMDEV& s = S(dev);
  if (!s.bBinding) return;
  // In mode 1 the page is shrunk as well, so the shift is taken from the calculation that yields
  // the scale.
  if (s.nBindingMode == 1) {
    const BindingReduction r = GetBindingReduction(dev);
    *x = r.x;
    *y = r.y;
    return;
  }
  const OemPdev& p = P(dev);
  // With N-up the pdev's orientation counts, not the settings'. In any orientation but 1 the
  // page's x axis uses the sheet's vertical resolution.
  const int o = p.nNupCode ? p.nOrientation : s.nOrientation;
  const int rx = o == 1 ? Reso(s.nResoH) : Reso(s.nResoV);
  const int ry = o == 1 ? Reso(s.nResoV) : Reso(s.nResoH);
  const int n = BindingTenths(s, p.bFrontFace);
  // The back face takes the opposite sign: 10 mm at 600 dots per inch on edge 0 is +236 on the
  // front and -236 on the back.
  const int front = p.bFrontFace ? 1 : -1;
  const int dx = MulDiv(n, rx, 254), dy = MulDiv(n, ry, 254);
  switch (s.nBinding) {
    case 0: case 4: case 15: *x = front * dx; break;
    case 1: case 5: case 16: *x = -front * dx; break;
    case 2: case 6: case 17: *y = front * dy; break;
    case 3: case 7: *y = -front * dy; break;
    default: break;
  }
}

BindingReduction GetBindingReduction(PDEVOBJ dev) {
  BindingReduction r;
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  // Callers need not test the mode first: outside mode 1 the result keeps its initial values.
  if (!s.bBinding || s.nBindingMode != 1) return r;
  const int o = p.nNupCode ? p.nOrientation : s.nOrientation;
  const INT64 resX = o == 1 ? Reso(s.nResoH) : Reso(s.nResoV);
  const INT64 resY = o == 1 ? Reso(s.nResoV) : Reso(s.nResoH);
  const INT64 n = BindingTenths(s, p.bFrontFace);
  const int edge = s.nBinding;
  const bool onX = edge == 0 || edge == 1 || edge == 4 || edge == 5 || edge == 15 || edge == 16;
  const bool onY = edge == 2 || edge == 3 || edge == 6 || edge == 7 || edge == 17;
  // The room the binding takes. On the turned sheet of two and six pages a
  // sheet the page's axes are the sheet's the other way round.
  INT64 ax = onX ? (n * resX + 127) / 254 : 0;
  INT64 ay = onY ? (n * resY + 127) / 254 : 0;
  if (p.nNupCode == 1 || p.nNupCode == 3) std::swap(ax, ay);
  INT32 pw = 0, ph = 0;
  GetPrintableArea(dev, &pw, &ph);
  const INT64 physW = INT64(p.physSize[0]) - 2 * INT64(p.physOffset[0]);
  const INT64 physH = INT64(p.physSize[1]) - 2 * INT64(p.physOffset[1]);
  if (physW <= 0 || physH <= 0 || pw <= 0 || ph <= 0) return r;
  // The page fitted to the printable area, then scaled once more so that it
  // leaves the binding's room free.
  const INT64 rx = (INT64(pw) * 1000000 + physW / 2) / physW;
  const INT64 ry = (INT64(ph) * 1000000 + physH / 2) / physH;
  // The ratios are in millionths; the smaller one makes the page fit both ways without distortion.
  const INT64 fit = std::min(rx, ry);
  const INT64 fw = (physW * fit + 500000) / 1000000, fh = (physH * fit + 500000) / 1000000;
  // The scale one axis needs, in millionths. A page that already leaves the room free keeps its
  // size; otherwise it is cut to what remains. With 4700 printable, 236 of room and 4700 fitted,
  // 4464 / 4700 gives 949787. Room as large as the area would give zero or less, so 1 is the
  // floor.
  auto axisScale = [](INT64 printable, INT64 room, INT64 fitted) -> INT64 {
    if (fitted <= 0) return 1000000;
    if (fitted < printable - room) return 1000000;
    const INT64 v = ((printable - room) * 1000000 + fitted / 2) / fitted;
    return v > 0 ? v : 1;
  };
  r.scale = INT32(std::min(axisScale(pw, ax, fw), axisScale(ph, ay, fh)));
  const INT64 fw2 = (fw * r.scale + 500000) / 1000000, fh2 = (fh * r.scale + 500000) / 1000000;
  // Centres the shrunk page in what the room leaves free: with the numbers above fw2 is 4464, so
  // ox is 0.
  INT64 ox = (pw - ax - fw2) / 2, oy = (ph - ay - fh2) / 2;
  if (s.nOrientation != o) std::swap(ox, oy);
  // The binding margin on the bound side of this face.
  const INT64 mx = MulDiv(INT32(n), INT32(resX), 254), my = MulDiv(INT32(n), INT32(resY), 254);
  // The margin is added only on the face where the bound edge lies at the origin. Edge 0 on the
  // front gives ox = 0 + 236; on the back ox stays 0 and the room is left at the far side. Edges
  // 1, 5 and 16 work the other way round.
  if (p.bFrontFace) {
    if (edge == 0 || edge == 4 || edge == 15) ox += mx;
    if (edge == 2 || edge == 6 || edge == 17) oy += my;
  } else {
    if (edge == 1 || edge == 5 || edge == 16) ox += mx;
    if (edge == 3 || edge == 7) oy += my;
  }
  r.x = INT32(ox);
  r.y = INT32(oy);
  return r;
}

void GetPrintableArea(PDEVOBJ dev, INT32* width, INT32* height) {
  const OEMDEV& s = S(dev);
  const PageGeometry g = GetPageGeometry(dev);
  // The paper is rounded but the margins are cut off: 2100 wide with 42 on each side at 600 is
  // 4961 - 198 = 4763. The sides may be swapped only after each is converted with its own
  // resolution.
  INT32 w = (g.width * Reso(s.nResoH) + 127) / 254 - (g.margin[0] + g.margin[2]) * Reso(s.nResoH) / 254;
  INT32 h = (g.length * Reso(s.nResoV) + 127) / 254 - (g.margin[1] + g.margin[3]) * Reso(s.nResoV) / 254;
  if (P(dev).nOrientation == 2) std::swap(w, h);
  *width = w;
  *height = h;
}

void GetCentringOffsets(PDEVOBJ dev, INT32* x, INT32* y) {
  const OemPdev& p = P(dev);
  INT32 pw = 0, ph = 0;
  GetPrintableArea(dev, &pw, &ph);
  const INT64 physW = p.physSize[0] - 2 * p.physOffset[0];
  const INT64 physH = p.physSize[1] - 2 * p.physOffset[1];
  if (physW <= 0 || physH <= 0) {
    *x = *y = 0;
    return;
  }
  const INT64 rx = (INT64(pw) * 1000000 + physW / 2) / physW;
  const INT64 ry = (INT64(ph) * 1000000 + physH / 2) / physH;
  // The smaller ratio leaves spare room on one axis, which is then halved. An area of 4000 by 6000
  // and a page of 2000 by 4000 give 1.5: the page becomes 3000 by 6000, x is 500 and y is 0.
  const INT64 r = rx < ry ? rx : ry;
  *x = INT32((pw - (physW * r + 500000) / 1000000) / 2);
  *y = INT32((ph - (physH * r + 500000) / 1000000) / 2);
}

void EmitNupStartLine(PsOut& out, PDEVOBJ dev, bool conversion) {
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  const int layout = int(p.nPageLayout);
  const bool portrait = p.nOrientation == 1;
  int w = 0, h = 0;
  // Layouts whose variant counts columns or rows down start at the highest index instead of 0:
  // nNupCode 4 starts at column 2, the third.
  if (layout == 1 || layout == 6 || layout == 7) {
    switch (p.nNupCode) {
      case 1: w = portrait ? 1 : 0; h = portrait ? 0 : 1; break;
      case 2: w = 1; break;
      case 3: w = portrait ? 2 : 1; break;
      case 4: w = 2; break;
      case 5: w = 3; break;
      default: break;
    }
  } else if (layout == 3) {
    w = portrait ? 1 : 0;
    h = portrait ? 0 : 1;
  }
  const int border = s.bNupBorder_ui ? int(p.bNupBorder) : 0;
  INT32 x = 0, y = 0, bx = 0, by = 0;
  GetImageShift(dev, &x, &y);
  GetBindingShift(dev, &bx, &by);
  const INT32 scale = GetBindingReduction(dev).scale;
  // Hundredths of the binding scale: whole part and the first two decimals.
  const INT32 hundredths = scale % 1000000 / 10000;
  // The values stay on the PostScript stack for startnup, which stores them from last to first
  // (bsarate, divrate, bsy, bsx, isy, isx, borderlinetype, pgy_nup, pgx_nup), so their order is
  // fixed. A conversion with automatic scale passes 1.0 as divrate in place of rate.
  if (conversion && s.bScaleAuto)
    out.Format(256, "/definenup where {pop %d %d %d %d %d %d %d 1.0 %d.%02d} if\n", w, h, border, x, y, bx, by,
               scale / 1000000, hundredths);
  else
    out.Format(256, "/definenup where {pop %d %d %d %d %d %d %d rate %d.%02d} if\n", w, h, border, x, y, bx, by,
               scale / 1000000, hundredths);
}

void EmitRateDefinitions(PsOut& out, PDEVOBJ dev) {
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  INT32 W = p.physSize[0] - 2 * p.physOffset[0];
  INT32 H = p.physSize[1] - 2 * p.physOffset[1];
  // Turns the extents back to the sheet's upright axes, since the point sizes below are not
  // turned.
  if (dev->pPublicDM && dev->pPublicDM->dmOrientation == 2) std::swap(W, H);
  // W and H become divisors in the PostScript text, so they must be above zero.
  if (W <= 0) W = 1;
  if (H <= 0) H = 1;
  const PageGeometry g = GetPageGeometry(dev);
  const bool booklet = s.nDuplex == 3 || s.nDuplex == 4;
  INT32 pw = g.widthPt - g.marginPt[0] - g.marginPt[2];
  INT32 ph = g.lengthPt - g.marginPt[1] - g.marginPt[3];
  if (booklet) {
    --pw;
    --ph;
  }
  // The area in points is turned into dots and divided by the page's dots: 571 points at 600 is
  // 4758, which is then divided by W.
  out.Format(128, "/rateX %d %d mul 72 div round %d div def\n", pw, Reso(s.nResoH), W);
  out.Format(128, "/rateY %d %d mul 72 div round %d div def\n", ph, Reso(s.nResoV), H);
  out.Text("/rate {rateX rateY lt {rateX} {rateY} ifelse} def\n");
  const INT32 left = g.marginPt[0], top = g.marginPt[1], right = g.marginPt[2], bottom = g.marginPt[3];
  const bool bookletModel = g_pModelTable && g_pModelTable->bBookletByDriver;
  // The translations are written before the rate scaling and so are in unscaled points; lengths
  // that will be scaled are multiplied by rate here.
  if (!booklet || !bookletModel) {
    out.Format(128, "%d %d rate mul sub 0 translate\n", left, right);
    if (dev->pPublicDM && dev->pPublicDM->dmOrientation == 2)
      out.Format(128, "0 %d %d rate mul sub translate\n", top, bottom);
    else
      out.Format(160, "0 %d %d sub %d 72 mul %d div round %d sub rate mul sub translate\n", g.lengthPt, left,
                 p.physSize[1], Reso(s.nResoV), right);
  } else {
    out.Format(128, "%d %d rate mul sub 0 translate\n", left, right);
    // Half of what the scaled page leaves free, which centres it across the area.
    out.Format(128, "%d %d 72 mul %d div round rate mul sub 2 div 0 translate\n", pw, W, Reso(s.nResoH));
    out.Format(128, "0 %d %d rate mul sub translate\n", top, bottom);
    out.Format(128, "0 %d %d 72 mul %d div round rate mul sub 2 div translate\n", ph, H, Reso(s.nResoV));
  }
  out.Text("rate rate scale\n");
}

void EmitRotate180(PsOut& out, PDEVOBJ dev) {
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  if (!p.nNupCode) {
    // A turn about the origin alone would carry the page off the sheet, so the origin first moves
    // to the opposite corner.
    if (s.bRotate180) out.Format(128, "currentpagedevice /PageSize get aload pop translate %d rotate\n", 180);
    return;
  }
  // For these codes in portrait the setting works in reverse: the rotation is written when
  // bRotate180 is off and left out when it is on.
  const bool test = (p.nNupCode == 1 || p.nNupCode == 3) && p.nOrientation == 1;
  if (bool(s.bRotate180) != test)
    out.Format(160, "/definenup where {pop currentpagedevice /PageSize get aload pop translate %d rotate} if\n", 180);
}

void EmitMatrix(PsOut& out, PDEVOBJ dev, SetupMatrix which) {
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  const PageGeometry g = GetPageGeometry(dev);
  bool upright;
  const char* name;
  // The watermark follows the settings' orientation. The overlay and the tab follow the pdev's,
  // reversed for codes 1 and 3, where the sheet is turned.
  if (which == SetupMatrix::kWatermark) {
    upright = s.nOrientation == 1;
    name = "/wmsetup";
  } else {
    upright = p.nOrientation == 1;
    if (p.nNupCode == 1 || p.nNupCode == 3) upright = !upright;
    name = which == SetupMatrix::kOverlay ? "/ovlsetup" : "/tabsetup";
  }
  INT32 tx = g.marginPt[0];
  INT32 ty = upright ? g.lengthPt - g.marginPt[3] : g.marginPt[1];
  if (which == SetupMatrix::kTab) {
    tx = 0;
    ty = 0;
    // An upright tab starts at the tab sheet's own length, kept in tenths of a millimetre: 2970
    // gives 841 points.
    if (upright && p.pInterSheetList) {
      INT32 tabLength = 0;
      std::memcpy(&tabLength, p.pInterSheetList + 46 + 8, 4);
      ty = tabLength * 72 / 254;
    }
  }
  // Maps dots to points: at 600 a dot is 72 / 600 = 0.12 points. The upright form turns the y axis
  // over with the negative term; the other form exchanges the two axes.
  if (upright)
    out.Format(128, "%s [ 72 %d V 0 0 -72 %d V %d %d ] def\n", name, Reso(s.nResoH), Reso(s.nResoV), tx, ty);
  else
    out.Format(128, "%s [ 0 72 %d V 72 %d V 0 %d %d ] def\n", name, Reso(s.nResoH), Reso(s.nResoV), tx, ty);
}

// Keeps the real operators under other names. This must be written before EmitClipRedefinitions:
// loaded afterwards, a name such as realclip would hold the redefined clip, which calls realclip
// and so itself.
void EmitClipAliases(PsOut& out) {
  out.Text("userdict begin /realrectclip /rectclip load def end\n");
  static const char* const kPairs[][2] = {
      {"realclippath", "clippath"}, {"realinitclip", "initclip"}, {"realclip", "clip"}, {"realeoclip", "eoclip"}};
  for (const auto& pair : kPairs) out.Format(128, "userdict begin /%s /%s load def end\n", pair[0], pair[1]);
}

void EmitClipRectLine(PsOut& out, PDEVOBJ dev) {
  const OEMDEV& s = S(dev);
  const OemPdev& p = P(dev);
  const int scale = s.nScale > 0 ? s.nScale : 100;
  const bool nupForm = p.nNupCode && s.nBindingMode != 1;
  INT32 w, h;
  if (nupForm) {
    w = p.physSize[0] - p.physOffset[0];
    h = p.physSize[1] - p.physOffset[1];
    // Dividing by the percent scale offsets that scale: at 50 the width is divided by 0.50, so the
    // rectangle doubles in user units.
    out.Format(160, "0 0 %d divrate mul %d.%02d div %d divrate mul %d.%02d div realrectclip\n", w, scale / 100,
               scale % 100, h, scale / 100, scale % 100);
  } else {
    GetPrintableArea(dev, &w, &h);
    out.Format(160, "0 0 %d %d.%02d div %d %d.%02d div realrectclip\n", w, scale / 100, scale % 100, h,
               scale / 100, scale % 100);
  }
}

void EmitClipRedefinitions(PsOut& out, PDEVOBJ dev) {
  static const char* const kPairs[][2] = {
      {"clippath", "realclippath"}, {"initclip", "realinitclip"}, {"clip", "realclip"}, {"eoclip", "realeoclip"}};
  for (const auto& pair : kPairs) {
    out.Format(128, "userdict begin /%s {\n%s\n", pair[0], pair[1]);
    // The rectangle is left out only while insideform is defined and true; where it is not
    // defined, the test yields true and the rectangle is applied.
    out.Text("/insideform where {begin insideform not end}{true} ifelse {\n");
    EmitClipRectLine(out, dev);
    out.Text("} if\n");
    out.Text("}bind def end\n");
  }
}

// Dividing by rate cancels the "rate rate scale" of EmitRateDefinitions, which leaves the
// percentage alone: 50 writes "0.50 rate div" for both axes.
void EmitPercentScaleLine(PsOut& out, int scale) {
  out.Format(128, "%d.%02d rate div %d.%02d rate div scale\n", scale / 100, scale % 100, scale / 100, scale % 100);
}

// The fraction is written with six digits, so a scale below 0.1 keeps its
// value (0.05 is "0.050000", not "0.50000").
void EmitBindingScaleLine(PsOut& out, INT32 s) {
  // The scale is in millionths and must not be negative, or the remainder would put a sign inside
  // the fraction; 949787 is written as 0.949787.
  out.Format(128, "%d.%06d %d.%06d scale\n", s / 1000000, s % 1000000, s / 1000000, s % 1000000);
}
