// Paper geometry and model lookups: the page in 0.1 mm and in dots from the
// settings and the model's paper list, the special paper ids (user sizes,
// user papers, spooler forms, the output-paper choices 356 to 358), the
// sheet that holds two pages side by side, and the limits and units of user
// paper sizes.
#include <algorithm>
#include <cstring>

#include "custom_paper.h"
#include "drv_internal.h"
#include "model_data_file.h"

namespace {

constexpr INT32 kUserSize = 256;
constexpr INT32 kOutPaperAuto = 356;
constexpr INT32 kUsePaperSize = 357;
constexpr INT32 kPaperTwice = 358;

// Spooler forms and the ten user papers.
bool IsFormOrUserPaper(INT32 id) { return (id & 0x1000) || (id >= 512 && id <= 521); }
// Any paper whose size comes from the settings: the user size too.
bool IsUserSizeId(INT32 id) { return id == kUserSize || IsFormOrUserPaper(id); }
bool IsOutputChoice(INT32 id) { return id >= kOutPaperAuto && id <= kPaperTwice; }

// The model's entry of a paper id: user sizes, user papers and forms use the
// custom-size entry.
const RenderPaper* ModelEntryOf(INT32 id) { return FindRenderPaper(IsUserSizeId(id) ? kUserSize : id); }

void DefaultMarginsTenths(LONG out[4]) {
  const RenderModelData* m = RenderModel();
  for (int i = 0; i < 4; ++i) out[i] = m ? m->defaultMargin[i] : 43;
}

// The margins (0.1 mm) of an entry: its own when it gives them, else the
// model's default margins.
void EntryMarginsTenths(const RenderPaper* p, LONG out[4]) {
  if (p && p->marginsGiven)
    std::copy(p->margin, p->margin + 4, out);
  else
    DefaultMarginsTenths(out);
}

// The margins in dots at the resolutions rh across and rv down of an entry
// whose 0.1 mm margins are `tenths`: its record for rh when it gives
// margins per resolution (the defaults when it has none for rh), else the
// 0.1 mm margins converted, else the default margins. Margins in 0.1 mm
// convert at the resolution of their own axis: left and right at rh, top
// and bottom at rv (at 200 x 100 dpi the top and bottom would otherwise
// come out twice as wide).
void MarginsDots(const RenderPaper* p, const LONG tenths[4], LONG rh, LONG rv, LONG out[4]) {
  if (p && p->resolutionMarginsGiven) {
    for (const auto& m : p->resolutionMargins)
      if (m[0] == rh) {
        std::copy(m + 1, m + 5, out);
        return;
      }
  } else if (p && p->marginsGiven) {
    for (int i = 0; i < 4; ++i) out[i] = MarginDots(i % 2 ? rv : rh, tenths[i]);
    return;
  }
  GetDefaultMarginsDots(rh, rv, out);
}

// One extent in dots: the entry's size listed for resolution r (its width
// when `width`, else its length), else r × tenths / 254. An entry of
// another size than the one converted lists nothing for it.
LONG ExtentDotsOf(const RenderPaper* p, const LONG size[2], LONG r, bool width, LONG tenths) {
  if (p && p->width == size[0] && p->length == size[1])
    for (int k = 0; k < p->resolutionSizeCount; ++k)
      if (p->resolutionSizes[k][0] == r) return p->resolutionSizes[k][width ? 1 : 2];
  return ExtentDots(r, tenths);
}

// The geometry record of a paper of `size` with the 0.1 mm margins
// `tenths` and the margins in dots `dots`, in the orientation; `entry`
// gives the sizes in dots it lists.
void FillGeometry(PageGeometry* g, const OEMDEV_FAX& s, int orientation, const LONG size[2], const LONG tenths[4],
                  const LONG dots[4], const RenderPaper* entry) {
  std::memset(g, 0, sizeof(*g));
  const bool landscape = orientation == 2;
  const LONG w = size[0], l = size[1];
  const LONG ml = tenths[0], mt = tenths[1], mr = tenths[2], mb = tenths[3];
  g->paperWidth = landscape ? l : w;
  g->paperLength = landscape ? w : l;
  g->printableWidth = landscape ? l - mt - mb : w - ml - mr;
  g->printableLength = landscape ? w - ml - mr : l - mt - mb;
  const LONG u = landscape ? s.nResoV : s.nResoH, v = landscape ? s.nResoH : s.nResoV;
  g->paperWidthDots = ExtentDotsOf(entry, size, u, !landscape, g->paperWidth);
  g->paperLengthDots = ExtentDotsOf(entry, size, v, landscape, g->paperLength);
  const LONG dl = dots[0], dt = dots[1], dr = dots[2], db = dots[3];
  if (!landscape) {
    g->printableLeftDots = dl;
    g->printableTopDots = dt;
    g->printableWidthDots = g->paperWidthDots - (dl + dr);
    g->printableHeightDots = g->paperLengthDots - (dt + db);
  } else {
    g->printableWidthDots = g->paperWidthDots - (dt + db);
    g->printableHeightDots = g->paperLengthDots - (dl + dr);
    if (OemByte(s, 7525) == 0) {
      g->printableLeftDots = db;
      g->printableTopDots = dl;
    } else {
      g->printableLeftDots = dt;
      g->printableTopDots = dr;
    }
  }
}

// The paper of a sheet that holds two pages: for user sizes the custom-size
// entry's margins with the page half the settings' size turned; for other
// ids the entry must name the paper it holds two of.
bool LookupPaperEntry(INT32 id, bool outputSide, const OEMDEV_FAX& s, SpecialPaper* out) {
  *out = SpecialPaper{};
  if (IsUserSizeId(id)) {
    const RenderPaper* p = FindRenderPaper(kUserSize);
    if (!p) return false;
    const LONG cx = outputSide ? s.sizOutPaper.cx : s.sizPaper.cx, cy = outputSide ? s.sizOutPaper.cy : s.sizPaper.cy;
    out->id = id;
    out->width = cy / 2;
    out->length = cx;
    EntryMarginsTenths(p, out->margin);
    out->entry = p;
    return true;
  }
  const RenderPaper* p = FindRenderPaper(id);
  if (!p || !p->twice) return false;
  out->id = p->twiceId;
  out->width = p->twiceWidth;
  out->length = p->twiceLength;
  EntryMarginsTenths(p, out->margin);
  out->entry = p;
  return true;
}

}  // namespace

void GetDefaultMarginsDots(LONG rh, LONG rv, LONG out[4]) {
  const RenderModelData* m = RenderModel();
  if (m)
    for (const auto& d : m->defaultResolutionMargins)
      if (d[0] && d[0] == rh) {
        std::copy(d + 1, d + 5, out);
        return;
      }
  LONG tenths[4];
  DefaultMarginsTenths(tenths);
  for (int i = 0; i < 4; ++i) out[i] = MarginDots(i % 2 ? rv : rh, tenths[i]);
}

INT16 GetEffectiveOutPaperSize(INT16 paper, INT16 out) {
  if (out == kOutPaperAuto || out == kUsePaperSize) return paper;
  if (out != kPaperTwice) return out;
  if (IsUserSizeId(paper)) return paper;
  const RenderPaper* own = FindRenderPaper(paper);
  const RenderModelData* m = RenderModel();
  if (own && m)
    for (const RenderPaper& p : m->papers)
      if (p.twice && ModelNameEquals(p.twiceKey, own->key)) return static_cast<INT16>(p.id);
  return paper;
}

bool LookupOutputPaper(const OEMDEV_FAX& s, SpecialPaper* out) {
  *out = SpecialPaper{};
  const bool booklet = (s.nDuplex == 3 || s.nDuplex == 4) && !ModelSupport(0);
  if (!s.bLayout && !s.bMusenToji && !booklet) return false;
  const INT16 paper = GetEffectiveOutPaperSize(s.nPaperSize, s.nOutPaperSize);
  return LookupPaperEntry(paper, !IsOutputChoice(s.nOutPaperSize), s, out);
}

bool IsOutputPaperSameAsPaper(const OEMDEV_FAX& s) {
  if (s.nOutPaperSize == kPaperTwice) return true;
  if (s.nOutPaperSize != kOutPaperAuto && s.nOutPaperSize != kUsePaperSize) return false;
  SpecialPaper special;
  return !LookupOutputPaper(s, &special);
}

bool GetPaperExtent(const OEMDEV_FAX& s, LONG size[2], LONG margin[4]) {
  const INT32 out = s.nOutPaperSize;
  SpecialPaper special;
  const bool applies = LookupOutputPaper(s, &special);
  if (out == kPaperTwice || ((out == kOutPaperAuto || out == kUsePaperSize) && !applies)) {
    size[0] = s.sizPaper.cx, size[1] = s.sizPaper.cy;
    margin[0] = s.rcMargin.left, margin[1] = s.rcMargin.top, margin[2] = s.rcMargin.right,
    margin[3] = s.rcMargin.bottom;
    return true;
  }
  if (applies) {
    size[0] = special.width, size[1] = special.length;
    std::copy(special.margin, special.margin + 4, margin);
    return true;
  }
  if (IsFormOrUserPaper(out) || out == kUserSize) {
    if (out == kUserSize)
      size[0] = s.sizOutUserDefPaperMM.cx, size[1] = s.sizOutUserDefPaperMM.cy;
    else
      size[0] = s.sizOutPaper.cx, size[1] = s.sizOutPaper.cy;
    EntryMarginsTenths(FindRenderPaper(kUserSize), margin);
    return true;
  }
  const RenderPaper* p = FindRenderPaper(out);
  if (!p) return false;
  size[0] = p->width, size[1] = p->length;
  EntryMarginsTenths(p, margin);
  return true;
}

bool GetEffectivePaperInfo(const OEMDEV_FAX& s, INT32* id, LONG size[2], LONG margin[4],
                           const RenderPaper** entry) {
  SpecialPaper special;
  const bool applies = LookupOutputPaper(s, &special);
  const INT32 out = s.nOutPaperSize;
  if (out == kPaperTwice)
    *id = s.nPaperSize;
  else if (applies)
    *id = special.id;
  else
    *id = out == kOutPaperAuto || out == kUsePaperSize ? s.nPaperSize : out;
  *entry = ModelEntryOf(*id);
  if (!*entry) return false;
  return GetPaperExtent(s, size, margin);
}

void CalcPrintableArea(PageGeometry* g, const OEMDEV_FAX& s, int orientation) {
  const LONG size[2] = {s.sizPaper.cx, s.sizPaper.cy};
  const LONG tenths[4] = {s.rcMargin.left, s.rcMargin.top, s.rcMargin.right, s.rcMargin.bottom};
  // The paper's own entry (a user id has none unless the model lists it).
  const RenderPaper* entry = FindRenderPaper(s.nPaperSize);
  LONG entryTenths[4];
  EntryMarginsTenths(entry, entryTenths);
  LONG dots[4];
  MarginsDots(entry, entryTenths, s.nResoH, s.nResoV, dots);
  FillGeometry(g, s, orientation, size, tenths, dots, entry);
}

void CalcPageGeometry(PageGeometry* g, const OEMDEV_FAX& settings, int orientation) {
  OEMDEV_FAX s = settings;
  // "Use the paper size" with a paper the model cannot put out as such: the
  // model's default output paper.
  const RenderModelData* m = RenderModel();
  if (m && s.nOutPaperSize == kUsePaperSize && !IsUserSizeId(s.nPaperSize) && !m->outPapers.empty() &&
      std::find(m->outPapers.begin(), m->outPapers.end(), s.nPaperSize) == m->outPapers.end() &&
      m->defaultOutPaperId != -1)
    s.nOutPaperSize = static_cast<INT16>(m->defaultOutPaperId);
  LONG size[2], tenths[4];
  INT32 id = 0;
  const RenderPaper* info = nullptr;
  // An output paper the model does not know, or one without a printable
  // area, leaves the sheet the paper itself.
  if (!GetPaperExtent(s, size, tenths) || size[0] <= 0 || size[1] <= 0 || size[0] - tenths[0] - tenths[2] <= 0 ||
      size[1] - tenths[1] - tenths[3] <= 0)
    return CalcPrintableArea(g, settings, orientation);
  LONG infoSize[2], infoTenths[4];
  GetEffectivePaperInfo(s, &id, infoSize, infoTenths, &info);
  LONG dots[4];
  MarginsDots(info, tenths, s.nResoH, s.nResoV, dots);
  // The sizes in dots listed by the paper the page is printed on.
  SpecialPaper special;
  const RenderPaper* extentEntry = LookupOutputPaper(s, &special)
                                       ? FindRenderPaper(special.id)
                                       : FindRenderPaper(GetEffectiveOutPaperSize(s.nPaperSize, s.nOutPaperSize));
  FillGeometry(g, s, orientation, size, tenths, dots, extentEntry);
}

void GetCustomPaperLimits(LONG minimum[2], LONG maximum[2]) {
  const RenderModelData* m = RenderModel();
  for (int a = 0; a < 2; ++a) {
    minimum[a] = m ? m->userMin[a] : 0;
    maximum[a] = m ? m->userMax[a] : 0;
    if (!m) continue;
    if (m->longRange) {
      minimum[a] = std::min(minimum[a], m->longMin[a]);
      maximum[a] = std::max(maximum[a], m->longMax[a]);
    }
    // An absolute limit the model does not give (0) limits nothing.
    if (m->absoluteMin[a] > 0) minimum[a] = std::max(m->absoluteMin[a], minimum[a]);
    if (m->absoluteMax[a] > 0) maximum[a] = std::min(maximum[a], m->absoluteMax[a]);
  }
}

bool ResolveCustomPaperSize(const OEMDEV_FAX& s, const CustomPaperBlock* papers, INT* number, BYTE* unit,
                            LONG size[2]) {
  INT32 id = 0;
  LONG tenths[4];
  const RenderPaper* entry = nullptr;
  if (!GetEffectivePaperInfo(s, &id, size, tenths, &entry)) return false;
  *number = 0;
  *unit = 0;
  SpecialPaper special;
  const bool applies = LookupOutputPaper(s, &special);
  if (id & 0x1000) return true;
  if (id >= 512 && id <= 521) {
    *number = id - 511;
    const CustomPaperEntry* record = nullptr;
    if (papers)
      for (int i = 0; i < std::clamp<int>(papers->nCount, 0, kMaxCustomPapers); ++i)
        if (papers->Entries[i].nPaper == id) record = &papers->Entries[i];
    if (applies || !record || record->nUnit == 0) return true;
    LONG lo[2], hi[2];
    GetCustomPaperLimits(lo, hi);
    const INT32 micrometres[2] = {record->nWidth, record->nLength};
    for (int a = 0; a < 2; ++a) {
      const int64_t v = micrometres[a];
      if (v <= int64_t(lo[a]) * 100)
        size[a] = static_cast<LONG>((int64_t(lo[a]) * 1000 + 253) / 254);
      else if (v >= int64_t(hi[a]) * 100)
        size[a] = static_cast<LONG>(int64_t(hi[a]) * 1000 / 254);
      else
        size[a] = static_cast<LONG>((v * 10 + 127) / 254);
    }
    *unit = static_cast<BYTE>(record->nUnit);
    return true;
  }
  if (id == kUserSize) {
    if (applies) return true;
    const bool input = IsOutputChoice(s.nOutPaperSize);
    const auto& mm = input ? s.sizInUserDefPaperMM : s.sizOutUserDefPaperMM;
    if (size[0] == mm.cx && size[1] == mm.cy) {
      const BYTE u = input ? s.byUnitInUserDefPaper : s.byUnitOutUserDefPaper;
      if (u) {
        const auto& in = input ? s.sizInUserDefPaperIN : s.sizOutUserDefPaperIN;
        *unit = u;
        size[0] = in.cx, size[1] = in.cy;
      }
    }
    return true;
  }
  return false;
}

INT GetLayoutKind(const OEMDEV_FAX& s) { return s.bNup && (s.nNup < 7 || s.nNup > 9) ? s.nNup : 0; }
