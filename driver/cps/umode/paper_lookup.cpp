/*
 * Answers which sheet a page is printed on, with its size, margins, name and PostScript data, from
 * the job settings and the model's paper records. GetPageExtentAndMargins and GetPagePaperEntry
 * both try LookupOutputPaper first and, when it gives 0, fall back to the document paper (ids 356,
 * 357, 358) or the plain output paper. GetPagePaperEntry takes its extent from
 * GetPageExtentAndMargins, so the order of cases in the two must stay in step. Nothing is kept
 * between calls; results go out through pointers, and 0 from a lookup means no answer.
 */
#include "paper_lookup.h"

#include <cstring>
#include <vector>

#include "model/paper_list.h"
#include "plat/spooler.h"
#include "settings/paper_geometry.h"

namespace {

// Bit 0x1000 marks a system form, whose 1-based index is in the low 12 bits: 0x1003 is the form at
// index 2. All these ids share the one paper record 256.
bool IsUserSize(INT32 id) { return (id & 0x1000) || (id >= 512 && id <= 521) || id == 256; }

// Stops at 31 characters so that the last byte stays zero even when the source fills its field.
void CopyName(CHAR dst[32], const CHAR* src) {
  std::memset(dst, 0, 32);
  for (int i = 0; i < 31 && src[i]; ++i) dst[i] = src[i];
}

// The RECT holds four margin widths here, not the corners of a rectangle.
RECT MarginsOf(const PaperSizeEntry* p) {
  return {p->rcPrintable[0], p->rcPrintable[1], p->rcPrintable[2], p->rcPrintable[3]};
}

}  // namespace

int LookupPaperEntry(const ModelTable* mt, INT32 paper, BOOL outputSize, const OEMDEV* s, CHAR name[32], INT32* id,
                     PageSheetInfo* info, BYTE psData[128]) {
  std::memset(name, 0, 32);
  *id = 0;
  std::memset(info, 0, sizeof *info);
  std::memset(psData, 0, 128);
  if (!GetHalfSheetExtent(mt, INT16(paper), outputSize, s, nullptr, nullptr, info)) return 0;
  const PaperSizeEntry* p = FindPaperRecord(mt, IsUserSize(paper) ? 256 : paper);
  if (!p) return 0;
  // A user size answers with its record's plain name, id and data, a listed paper with the doubled
  // ones.
  if (IsUserSize(paper)) {
    CopyName(name, p->szKey);
    *id = p->nId;
    std::memcpy(psData, p->szText8, 128);
  } else {
    CopyName(name, p->szDoubledKey);
    *id = p->DoubledValues[0];
    std::memcpy(psData, p->szText8b, 128);
  }
  return 1;
}

// The early returns leave the output arguments untouched; once LookupPaperEntry is reached they
// are cleared first. Callers may read them only after a result of 1.
int LookupOutputPaper(const ModelTable* mt, const OEMDEV* s, CHAR name[32], INT32* id, PageSheetInfo* info,
                      BYTE psData[128]) {
  if (!s) return 0;
  // nDuplex 3 and 4 count only while the model leaves bBookletByDriver clear; a null model counts
  // as clear.
  const bool booklet = (s->nDuplex == 3 || s->nDuplex == 4) && !(mt && mt->bBookletByDriver);
  if (!s->bLayout && !s->bMusenToji && !booklet) return 0;
  const INT16 paper = GetEffectiveOutPaperSize(mt, s->nPaperSize, s->nOutPaperSize);
  const INT16 o = s->nOutPaperSize;
  // Tests the raw setting, because paper has already been through GetEffectiveOutPaperSize.
  const BOOL outputSize = o != 356 && o != 357 && o != 358;
  return LookupPaperEntry(mt, paper, outputSize, s, name, id, info, psData);
}

// For 356 and 357 the document paper is used only when LookupOutputPaper finds no other sheet; 358
// uses it regardless.
int IsDocumentPaperOutput(const ModelTable* mt, const OEMDEV* s) {
  CHAR name[32];
  INT32 id;
  PageSheetInfo info;
  BYTE data[128];
  if (s->nOutPaperSize == 356 || s->nOutPaperSize == 357) return !LookupOutputPaper(mt, s, name, &id, &info, data);
  return s->nOutPaperSize == 358 ? 1 : 0;
}

INT32 LargestModelPaper(const ModelTable* mt) {
  INT32 id = -1;
  INT64 area = 0;
  const int count = PaperListCount(mt);
  for (int i = 0; i < count; ++i) {
    const PaperSizeEntry* p = PaperListAt(mt, i);
    if (!p || p->bUnavailable || IsUserSize(p->nId) || p->nWidth <= 0 || p->nLength <= 0) continue;
    // Widened before multiplying so that the area is formed in 64 bits. A3 gives 2970 * 4200 =
    // 12474000 and beats A4's 6237000.
    const INT64 a = INT64(p->nWidth) * p->nLength;
    if (a > area) {
      area = a;
      id = p->nId;
    }
  }
  return id;
}

int PaperExceedsDeviceMaximum(const ModelTable* mt, const OEMDEV* s, HANDLE printer) {
  if (!mt || !IsDocumentPaperOutput(mt, s)) return 0;
  SIZE minimum{}, maximum{};
  GetUserPaperSizeRange(mt, &minimum, &maximum);
  const INT32 paper = s->nPaperSize;
  if (paper & 0x1000) {
    if (!printer) return 0;
    DWORD needed = 0, count = 0;
    // This first call only asks for the buffer size, so its failure is expected and not checked.
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    if (!needed) return 0;
    std::vector<BYTE> buf(needed);
    if (!EnumFormsW(printer, 1, buf.data(), needed, &needed, &count)) return 0;
    // An index field of 0 wraps to the largest DWORD and is caught by the count test below.
    const DWORD index = DWORD(paper & 0xFFF) - 1;
    if (index >= count) return 0;
    const auto* f = reinterpret_cast<const FORM_INFO_1W*>(buf.data()) + index;
    // Form sizes are in thousandths of a millimetre and the maximum in tenths, hence the factor
    // 100: 3200 becomes 320000. Flags of 0 means a user-defined form; built-in forms are not
    // reported as larger.
    return f->Flags == 0 && (f->Size.cx > maximum.cx * 100 || f->Size.cy > maximum.cy * 100) ? 1 : 0;
  }
  if (paper == 256)
    return s->sizInUserDefPaperMM.cx > maximum.cx || s->sizInUserDefPaperMM.cy > maximum.cy ? 1 : 0;
  const PaperSizeEntry* p = FindPaperRecord(mt, paper);
  return p && (p->nWidth > maximum.cx || p->nLength > maximum.cy) ? 1 : 0;
}

int GetPageExtentAndMargins(const ModelTable* mt, const OEMDEV* s, SIZE* size, RECT* margins, HANDLE printer) {
  if (!s) return 0;
  CHAR name[32];
  INT32 id;
  PageSheetInfo info;
  BYTE data[128];
  const INT16 o = s->nOutPaperSize;
  // Printable is copied as bytes; its first 16 hold the margins as four INT32.
  auto fromInfo = [&] {
    size->cx = info.nWidth;
    size->cy = info.nLength;
    INT32 m[4];
    std::memcpy(m, info.Printable, sizeof m);
    *margins = {m[0], m[1], m[2], m[3]};
    return 1;
  };
  const RECT rc = {s->rcMargin.left, s->rcMargin.top, s->rcMargin.right, s->rcMargin.bottom};
  if (o == 356 || o == 357) {
    if (LookupOutputPaper(mt, s, name, &id, &info, data)) return fromInfo();
    size->cx = s->sizPaper.cx;
    size->cy = s->sizPaper.cy;
    // Only the size is replaced, the job's margins stay: 3300 x 4800 with margins of 42 becomes
    // 2970 x 4200, still with 42.
    if (PaperExceedsDeviceMaximum(mt, s, printer)) {
      if (const PaperSizeEntry* largest = FindPaperRecord(mt, LargestModelPaper(mt))) {
        size->cx = largest->nWidth;
        size->cy = largest->nLength;
      }
    }
    *margins = rc;
    return 1;
  }
  if (o == 358) {
    size->cx = s->sizPaper.cx;
    size->cy = s->sizPaper.cy;
    *margins = rc;
    return 1;
  }
  if (LookupOutputPaper(mt, s, name, &id, &info, data)) return fromInfo();
  if ((o & 0x1000) || (o >= 512 && o <= 521) || o == 256) {
    // The size comes from the job, the margins from record 256. Without that record the size is
    // still filled in, but the result is 0.
    const PaperSizeEntry* custom = FindPaperRecord(mt, 256);
    size->cx = o == 256 ? s->sizOutUserDefPaperMM.cx : s->sizOutPaper.cx;
    size->cy = o == 256 ? s->sizOutUserDefPaperMM.cy : s->sizOutPaper.cy;
    *margins = custom ? MarginsOf(custom) : RECT{0, 0, 0, 0};
    return custom ? 1 : 0;
  }
  const PaperSizeEntry* p = FindPaperRecord(mt, o);
  if (!p) {
    *size = {0, 0};
    *margins = {0, 0, 0, 0};
    return 0;
  }
  size->cx = p->nWidth;
  size->cy = p->nLength;
  *margins = MarginsOf(p);
  return 1;
}

int GetPagePaperEntry(const ModelTable* mt, const OEMDEV* s, CHAR name[32], INT32* id, PageSheetInfo* info,
                      BYTE psData[128], HANDLE printer) {
  const INT16 o = s->nOutPaperSize;
  INT32 p;
  if (o == 356 || o == 357 || o != 358) {
    if (LookupOutputPaper(mt, s, name, id, info, psData)) return 1;
    p = (o == 356 || o == 357) ? s->nPaperSize : o;
  } else {
    p = s->nPaperSize;
  }
  if ((p & 0x1000) || (p >= 512 && p <= 521)) p = 256;
  // When the model lists no usable paper, largest is -1 and the id found above is kept.
  if (PaperExceedsDeviceMaximum(mt, s, printer)) {
    const INT32 largest = LargestModelPaper(mt);
    if (largest >= 0) p = largest;
  }
  const PaperSizeEntry* r = FindPaperRecord(mt, p);
  if (!r) return 0;
  CopyName(name, r->szKey);
  *id = p;
  std::memset(info, 0, sizeof *info);
  SIZE size{};
  RECT m{};
  // Measuring through the same function keeps the info's size and margins equal to what its
  // callers see.
  GetPageExtentAndMargins(mt, s, &size, &m, printer);
  info->nWidth = size.cx;
  info->nLength = size.cy;
  const INT32 mm[4] = {m.left, m.top, m.right, m.bottom};
  std::memcpy(info->Printable, mm, sizeof mm);
  // Printable holds the margins in bytes 0 to 15, Items20 from 16 and Extra from 136. Flags is
  // copied along with Extra, so it must directly follow Extra in the record.
  std::memcpy(info->Printable + 16, r->Items20, sizeof r->Items20);
  std::memcpy(info->Printable + 16 + 120, r->Extra, sizeof r->Extra + sizeof r->Flags);
  std::memcpy(psData, r->szText8, 128);
  return 1;
}
