/*
 * Finds the watermark the settings select and writes the PostScript that prepares the page for it.
 * LoadSelectedWatermark goes from the list position to an order record, and from that record's
 * name to the entry in the printer's or the user's list. WatermarkPrelude works from the WmkInfo
 * in the settings and from the page state: it adjusts the matrix first, then defines the pattern
 * procedure and calls it with the colour.
 */
#include "watermark.h"

#include <cstring>
#include <string>
#include <vector>

#include "page_setup.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/watermark_lists.h"

namespace {

// The maker part of the per-user key of the rendering side.
constexpr const WCHAR* kMaker = u"ORVENTA";

// The strings in PRINTER_INFO_2 point into buf, so they are copied out before it goes. Leading
// backslashes are dropped: \\server\laser becomes server\laser.
bool PrinterAndDriver(HANDLE printer, std::u16string* name, std::u16string* driver) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return false;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!pi->pDriverName || !pi->pDriverName[0] || !pi->pPrinterName) return false;
  *driver = pi->pDriverName;
  std::u16string n = pi->pPrinterName;
  while (!n.empty() && n[0] == u'\\') n.erase(0, 1);
  *name = n;
  return true;
}

}  // namespace

int LoadSelectedWatermark(PDEVOBJ dev, OEMDEV* s, BYTE* out) {
  // Cleared before anything can fail, so out holds zeros when no entry is found, even where the
  // result is 1.
  std::memset(out, 0, sizeof s->WmkInfo);
  std::u16string name, driver;
  if (!dev || !PrinterAndDriver(dev->hPrinter, &name, &driver)) return 0;
  WMInfo* pub = nullptr;
  WMInfo* usr = nullptr;
  WMOrderRecord* order = nullptr;
  INT32 np = ReadPrinterWatermarks(dev->hPrinter, &pub);
  INT32 nu = ReadUserWatermarks(kMaker, name.c_str(), driver.c_str(), &usr);
  // The counts are cut before the order is read, since they are passed on to it; 30 and 20
  // together give the 50 used for the order below.
  if (np > 30) np = 30;
  if (nu > 20) nu = 20;
  INT32 no = ReadWatermarkOrder(kMaker, name.c_str(), driver.c_str(), np, pub, nu, usr, &order);
  if (no > 50) no = 50;
  if (s->wWmkListPos >= np + nu) {
    // The checksum covers the settings, so it has to be computed again once the position is
    // changed.
    s->wWmkListPos = 0;
    s->dwChecksum = ComputeSettingsChecksum(s);
  }
  if (s->wWmkListPos < no && order) {
    const WMOrderRecord& o = order[s->wWmkListPos];
    const WMInfo* list = o.bPublic ? pub : usr;
    const INT32 n = o.bPublic ? np : nu;
    for (INT32 i = 0; i < n && list; ++i)
      if (IsSameListEntryName(&o, &list[i])) {
        std::memcpy(out, &list[i], sizeof s->WmkInfo);
        break;
      }
  }
  // The chosen entry has been copied to out, so the lists can be freed here.
  if (pub) LocalFree(pub);
  if (usr) LocalFree(usr);
  if (order) LocalFree(order);
  return 1;
}

void WatermarkPrelude(PsOut& out, PDEVOBJ dev) {
  const OEMDEV& s = *SettingsOf(dev);
  const OemPdev& p = *PdevOf(dev);
  // Where definenup is known its dictionary is just popped; otherwise the inverse of mysetup is
  // applied, which undoes that matrix before wmsetup is added.
  out.Text("\r\n\r\n:\r\n/definenup where {pop}{mysetup matrix invertmatrix concat}ifelse\r\n");
  out.Text("wmsetup concat\r\n");
  if (p.nNupCode >= 1 && p.nNupCode <= 5) {
    out.Text("/definenup where {begin nupimageshift end} if\n");
    if (s.bBinding && s.nBindingMode == 1) EmitBindingScaleLine(out, GetBindingReduction(dev).scale);
  }
  // The scale is a percentage written with two decimals: 75 gives 0.75, and zero or less counts as
  // 100.
  const int scale = s.nScale > 0 ? s.nScale : 100;
  if (!s.bScaleAuto)
    out.Format(128, "/definenup where {pop %d.%02d rate div %d.%02d rate div scale}if\n", scale / 100, scale % 100,
               scale / 100, scale % 100);
  // SetPt takes its operands from the top of the stack, ph first and red last, so the call at the
  // end must write colour, background flag, pattern data, width and height in that order.
  out.Text("/SetPt{/ph ~ d/pw ~ d/ps ~ d/bBkGrnd ~ d/blue ~ d/green ~ d/red ~ d/paintproc{\r\n");
  out.Text("red green blue setrgbcolor 32 32 +S bBkGrnd{8 8}{32 32}? T [8 0 0 -8 0 8] {ps}\r\n");
  out.Text("imagemask}d/pd 20 dict d pd `/PaintType 1 d/PatternType 1 d/TilingType 1 d\r\n");
  out.Text("/BBox [0 0 pw ph] d/XStep pw d/YStep ph d/PaintProc{` paintproc E}bd E\r\n");
  out.Text("pd [-1 0 0 1 0 0] makepattern setpattern}d\r\n");
  const DWORD c = DWORD(s.WmkInfo.crColor);
  int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  // The weights add up to 100, so white stays 255, while pure green gives 255 * 59 / 100 = 150.
  if (s.nColorMode == 1) r = g = b = (g * 59 + b * 11 + r * 30) / 100;
  int n = 32;
  if (s.nColorMode == 1) {
    if (!p.nNupCode) n = s.nScale < 30 ? 16 : 32;
    else n = (p.nNupCode == 5 || s.nScale < 30) ? 16 : 8;
  }
  // Hundredths of full intensity: 128 gives 50, written as 0.50, and 255 gives 1.00.
  const int rr = r * 100 / 255, gg = g * 100 / 255, bb = b * 100 / 255;
  out.Format(256, "%d.%02d %d.%02d %d.%02d %s @ {<AA55AA55AA55AA55>}{<FFFFFFFFFFFFFFFF>}? %d %d SetPt\r\n\r\n",
             rr / 100, rr % 100, gg / 100, gg % 100, bb / 100, bb % 100, s.WmkInfo.bBkGrnd ? "true" : "false", n, n);
}
