// The fax cover sheet's composition: the date line, the built-in page
// styles with their model-data texts, the cover paper's geometry and one
// cover page drawn as an enhanced metafile. The fax interface library sends
// what the settings library's cover-sheet dialog previews: both compose here.
#include "fax_cover_compose.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fax_job.h"
#include "plat/kernel.h"

namespace faxcover {
namespace {

using namespace faxjob::cover;

constexpr int kStyles = 4;
// Sizes in UTF-16 units, terminator included: a To text holds 32 characters, a label 47, a face
// name 31.
constexpr size_t kFaceUnits = 32, kLabelUnits = 48, kToUnits = 33;

// The texts of one style: its face, title and labels.
enum StyleText { kFace, kTitle, kTo, kFaxNumber, kFrom, kPhone, kFaxNumber2, kEmail, kTotal, kRe, kStyleTexts };
struct StyleTexts {
  char16_t text[kStyleTexts][kLabelUnits] = {};
};
// Filled by LoadCoverSheetTexts and read by ComposeCoverSheet; until the load, faces, titles and
// labels are empty texts.
StyleTexts g_styles[kStyles];
char16_t g_defaultTo[kToUnits] = {};

// The keys of the ten texts; the title key differs per style.
const char* const kStyleTables[kStyles] = {"FcsBStyle00", "FcsBStyle01", "FcsBStyle02", "FcsBStyle03"};
const char* const kTitleKeys[kStyles] = {"Fax", "FaxTrans", "FaxCom", "FAXTRANSSHEET"};
// In the order of StyleText. The title's slot is empty because its key comes from kTitleKeys.
const char* const kTextKeys[kStyleTexts] = {"Font",  "",       "To",        "FAXNumber", "From",
                                            "Phone", "FAXNumber2", "E-mail", "Total",     "Re"};

// The page geometry of the built-in styles, in 0.1 mm.
constexpr RECT kFrame{43, 43, 2057, 2927};
// Lies 57 units inside the frame on each side, e.g. 100 - 43 on the left and 2057 - 2000 on the
// right.
constexpr RECT kTextArea{100, 100, 2000, 2870};
constexpr LONG kPageWidth = 2100, kPageHeight = 2970;  // the unturned page

enum ElementKind { kDateLine, kBand, kTitleLine, kToBlock, kFromBlock, kTotalPages, kSubject, kComment };
// One step of the page from top to bottom, in 0.1 mm: blank space before and after, the gap
// between its lines, the font height (for a band its thickness) and the pen width of the rule
// below it, 0 for none.
struct Element {
  ElementKind kind;
  int before, after, gap, height, rule;
  COLORREF colour;
};
// The array order is the drawing order: ComposeCoverSheet carries one y position down through it,
// so moving an entry moves everything after it.
constexpr Element kElements[] = {
    {kDateLine, 0, 0, 0, 56, 0, 0},     {kBand, 0, 0, 0, 21, 0, 0x646464},   {kTitleLine, 20, 149, 0, 169, 0, 0},
    {kBand, 0, 56, 0, 21, 0, 0x646464}, {kToBlock, 0, 0, 14, 56, 4, 0},      {kFromBlock, 0, 0, 14, 56, 4, 0},
    {kTotalPages, 0, 0, 0, 56, 4, 0},   {kSubject, 0, 0, 0, 56, 4, 0},       {kComment, 0, 0, 14, 56, 0, 0},
};

// The model's paper table: id, width, length and margins (0.1 mm), and
// the margins of papers it does not list.
struct ModelPaper {
  SHORT id;
  LONG width, length;
  LONG margin[4];
};
std::vector<ModelPaper> g_papers;
// Left, top, right, bottom, like ModelPaper's margins. The initial 43 holds until LoadModelPapers
// reads a paper entry.
LONG g_defaultMargin[4] = {43, 43, 43, 43};
constexpr DWORD kPaperEntrySize = 884;
constexpr size_t kMaxPapers = 1000;

// A picture file larger than this is not a cover sheet image.
constexpr uintmax_t kMaxBitmapFile = 64u << 20;

// Copies the bytes rather than casting the pointer, since fields may be unaligned, such as the
// DWORD at offset 2 of a bitmap file header.
template <class T>
T Field(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Reads the full `units` * 2 bytes, so the record must hold them; the result ends at the first
// null, or takes the whole field when there is none.
std::u16string Text(const BYTE* p, size_t units) {
  std::u16string s(units, u'\0');
  std::memcpy(s.data(), p, units * 2);
  return s.substr(0, s.find(u'\0'));
}

// ---- Drawing ------------------------------------------------------------------

class Page {
 public:
  // Keeps a reference to the style, which must outlive the page, and borrows the DC.
  Page(HDC dc, const StyleTexts& style, RECT area) : dc_(dc), style_(style), area_(area) {}
  // Selecting the first font back returns the page's own last font, which can be deleted once it
  // is out of the DC.
  ~Page() {
    if (font_) DeleteObject(SelectObject(dc_, old_));
  }
  // Makes the style's face current at a character height (hence the negative lfHeight). The DC's
  // original font is kept in old_ on the first call; later calls delete the font they replace,
  // after the new one is selected. If creation fails, the previous font stays in use.
  void Font(int height, bool bold) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    const size_t n = std::char_traits<char16_t>::length(style_.text[kFace]);
    std::memcpy(lf.lfFaceName, style_.text[kFace], std::min<size_t>(n, 31) * 2);
    HFONT f = CreateFontIndirectW(&lf);
    if (!f) return;
    HGDIOBJ prev = SelectObject(dc_, f);
    if (font_) DeleteObject(prev);
    else old_ = prev;
    font_ = f;
  }
  LONG Width(const std::u16string& s) {
    SIZE sz{};
    GetTextExtentPoint32W(dc_, s.c_str(), int(s.size()), &sz);
    return sz.cx;
  }
  LONG LineHeight() {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    return tm.tmHeight;
  }
  void Draw(LONG x, LONG y, const std::u16string& s) {
    if (!s.empty()) ExtTextOutW(dc_, x, y, 0, nullptr, s.c_str(), UINT(s.size()), nullptr);
  }
  // A bold label with a blank, then the value in regular weight.
  LONG LabelAndValue(LONG x, LONG y, int height, const std::u16string& label, const std::u16string& value) {
    // The label must be measured while bold is still selected, or the value would start at the
    // wrong place. Leaves the regular font selected and returns the x just after the value.
    Font(height, true);
    const std::u16string l = label + u" ";
    Draw(x, y, l);
    const LONG at = x + Width(l);
    Font(height, false);
    Draw(at, y, value);
    return at + Width(value);
  }
  void Band(LONG y, LONG h, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{area_.left, y, area_.right, y + h};
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  void Rule(LONG y, int width, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, width, c);
    HGDIOBJ old = SelectObject(dc_, pen);
    MoveToEx(dc_, area_.left, y, nullptr);
    LineTo(dc_, area_.right, y);
    // The pen has to leave the DC before it can be deleted.
    SelectObject(dc_, old);
    DeleteObject(pen);
  }
  const StyleTexts& style() const { return style_; }
  const RECT& area() const { return area_; }

 private:
  HDC dc_;
  const StyleTexts& style_;
  RECT area_;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// A line that shrinks to the area's width (never below 21) at a starting
// height; the height used.
int ShrinkToFit(Page& p, const std::u16string& text, int height) {
  // Leaves the bold font of the returned height selected, so the caller can measure and draw the
  // text at once. An empty text has no width and keeps the starting height.
  const LONG width = p.area().right - p.area().left;
  p.Font(height, true);
  while (height > 21 && p.Width(text) >= width) p.Font(--height, true);
  return height;
}

// The comment's lines: split at CR LF, each wider than the area broken into
// the longest prefixes that fit (found by bisection).
std::vector<std::u16string> CommentLines(Page& p, const std::u16string& comment) {
  std::vector<std::u16string> lines;
  const LONG width = p.area().right - p.area().left;
  size_t start = 0;
  // Runs once more when the text ends in CR LF, so "a", CR LF gives two lines, the second blank.
  // An empty comment gives one blank line.
  while (start <= comment.size()) {
    size_t end = comment.find(u"\r\n", start);
    std::u16string line = comment.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // A blank stands in for an empty line; without it the loop below would add nothing and the
    // line would vanish from the layout.
    if (line.empty()) line.assign(1, u' ');
    while (!line.empty()) {
      if (p.Width(line) <= width) {
        lines.push_back(line);
        break;
      }
      // lo is the longest prefix taken to fit, hi the longest still possible. The middle is
      // rounded up so that lo = mid makes progress: with lo 4 and hi 5, rounding down would try 4
      // again without end.
      size_t lo = 1, hi = line.size();
      while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (p.Width(line.substr(0, mid)) <= width) lo = mid;
        else hi = mid - 1;
      }
      if (lo == 1 && p.Width(line.substr(0, 1)) > width) lo = line.size();  // a first character that does not fit: whole
      // The break falls between characters, not at word limits, and the remainder goes round the
      // loop as a line of its own. When the whole line was taken, the erase leaves it empty and
      // the loop ends.
      lines.push_back(line.substr(0, lo));
      line.erase(0, lo);
    }
    if (end == std::u16string::npos) break;
    start = end + 2;
  }
  return lines;
}

void LoadModelPapers(ModelDataFile* f) {
  // Starts afresh so that a second load does not add the papers twice. The first walk collects the
  // paper sizes, the second settles g_defaultMargin.
  g_papers.clear();
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    BYTE e[kPaperEntrySize];
    if (!ReadModelDataRecord(f, offset, sizeof(e), e)) return false;
    ModelPaper p{static_cast<SHORT>(Field<INT32>(e + 16)), Field<INT32>(e + 24), Field<INT32>(e + 28), {}};
    for (int i = 0; i < 4; ++i) p.margin[i] = Field<INT32>(e + 136 + 4 * i);
    // Entries without a positive size are left out; a job that names such a paper gets its own
    // size and the default margins.
    if (p.width > 0 && p.length > 0) g_papers.push_back(p);
    return g_papers.size() < kMaxPapers;
  });
  // The default paper's margins stand for papers the table does not list.
  CHAR def[32] = {};
  ReadTableDefaultKey(f, "PaperSize", def, sizeof(def));
  DWORD seen = 0;
  WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD index, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    const bool isDefault = def[0] && ModelNameEquals(key, def);
    // The first entry serves as a fallback and the default entry overwrites it. If the default is
    // the third entry, the margins are set at index 0, replaced at index 2, and the walk is told
    // to end there.
    if (index == 0 || isDefault) {
      BYTE e[kPaperEntrySize];
      if (ReadModelDataRecord(f, offset, sizeof(e), e))
        for (int i = 0; i < 4; ++i) g_defaultMargin[i] = Field<INT32>(e + 136 + 4 * i);
    }
    return !isDefault && ++seen < kMaxPapers;
  });
}

}  // namespace

// Fills the shared tables that GetCoverPaperSize, DefaultToText and ComposeCoverSheet read, so it
// has to run before them. Without it the labels are empty and the margins stay at 43.
void LoadCoverSheetTexts(ModelDataFile* f) {
  LoadModelPapers(f);
  // The default To text: "FcsRAll" of "FcsRStandard", else its first item.
  bool found = false;
  WalkModelTableChain(f, "FcsRStandard", [&](DWORD index, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (index == 0 || ModelNameEquals(key, "FcsRAll")) {
      WCHAR buf[kToUnits] = {};
      ReadModelDataWideString(f, e.dwValue16, buf, kToUnits);
      std::memcpy(g_defaultTo, buf, sizeof(g_defaultTo));
      g_defaultTo[kToUnits - 1] = 0;
      // Once the wanted key has been seen, the callback returns false, so that a later item cannot
      // replace its text.
      found = found || ModelNameEquals(key, "FcsRAll");
    }
    return !found;
  });
  for (int s = 0; s < kStyles; ++s) {
    WalkModelTableChain(f, kStyleTables[s], [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
      // Each entry is compared with the ten keys built for this style, so the entries may come in
      // any order. For style 1 the title key is "FcsBS1FaxTrans" and the To key "FcsBS1To".
      for (int t = 0; t < kStyleTexts; ++t) {
        char want[48];
        std::snprintf(want, sizeof(want), "FcsBS%d%s", s, t == kTitle ? kTitleKeys[s] : kTextKeys[t]);
        if (!ModelNameEquals(key, want)) continue;
        // A face name is held to 32 units, the size of lfFaceName; the last unit is then cleared
        // so the text is terminated even when it fills its space.
        const size_t units = t == kFace ? kFaceUnits : kLabelUnits;
        WCHAR buf[kLabelUnits] = {};
        ReadModelDataWideString(f, e.dwValue16, buf, DWORD(units));
        std::memcpy(g_styles[s].text[t], buf, units * 2);
        g_styles[s].text[t][units - 1] = 0;
      }
      return true;
    });
  }
}

// Works out the cover's size and margins in the job's orientation and returns the paper id it
// settled on. `out` may be null when just the id is wanted.
SHORT GetCoverPaperSize(WORD key, const BYTE* oemdev, CoverGeometry* out) {
  CoverGeometry g;
  SHORT paper = 0;
  if (key == 0) {
    paper = Field<SHORT>(oemdev + 96);
    // A value of 2 at offset 64 means a turned page; the byte at 7525 then picks 270 degrees over
    // 90.
    if (Field<SHORT>(oemdev + 64) == 2) g.rotation = oemdev[7525] ? 270 : 90;
  }
  // Any other key names an entry of a cover-size list the model data of
  // this family does not carry: paper 0, the job's paper size below.
  if (paper == 356 || paper == 357) paper = Field<SHORT>(oemdev + 66);
  // The job's own size is set first, and stays when the paper is not looked up or the model's
  // table does not list it.
  g.width = Field<SHORT>(oemdev + 98);
  g.height = Field<SHORT>(oemdev + 100);
  std::memcpy(g.margin, g_defaultMargin, sizeof(g.margin));
  // Ids with bit 0x1000, 512 to 521 and 256 skip the table, so they keep the job's size and the
  // default margins even if an entry has the same id.
  const bool standard = !(paper & 0x1000) && !(paper >= 512 && paper <= 521) && paper != 256;
  if (standard)
    for (const ModelPaper& p : g_papers)
      if (p.id == paper) {
        g.width = p.width;
        g.height = p.length;
        std::memcpy(g.margin, p.margin, sizeof(g.margin));
        break;
      }
  if (g.rotation) {
    std::swap(g.width, g.height);
    // Copies are taken first because the assignments overwrite one another. With left 10, top 20,
    // right 30, bottom 40, a turn of 90 gives 40, 10, 20, 30 and one of 270 gives 20, 30, 40, 10.
    const LONG l = g.margin[0], t = g.margin[1], r = g.margin[2], b = g.margin[3];
    // Turned as the page is turned for composing: 90 takes the bottom edge
    // to the left, 270 the top edge.
    if (g.rotation == 90) g.margin[0] = b, g.margin[1] = l, g.margin[2] = t, g.margin[3] = r;
    else g.margin[0] = t, g.margin[1] = r, g.margin[2] = b, g.margin[3] = l;
  }
  if (out) *out = g;
  return paper;
}

// Checks the extension, ignoring the case of ASCII letters, and then the file's first 14 bytes,
// which must begin with "BM". A file that cannot be opened or is shorter counts as no bitmap.
bool IsBitmapFile(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string ext = path.substr(path.size() - 4);
  for (char16_t& c : ext)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  if (ext != u".BMP" && ext != u".DIB") return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BYTE header[14];
  DWORD got = 0;
  const bool ok = ReadFile(h, header, sizeof(header), &got, nullptr) && got == sizeof(header) &&
                  Field<WORD>(header) == 0x4D42;
  CloseHandle(h);
  return ok;
}

namespace {

// The picture of the Image part: its information block and bits, checked
// so that drawing it reads nothing beyond what the file holds.
struct CoverBitmap {
  // `info` holds everything between the 14-byte file header and the pixel bits, so the colour
  // table follows the header as GDI expects. Info() points into the vector and must not be used
  // before ReadCoverBitmap has succeeded.
  std::vector<BYTE> info, bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// On failure `out` may be partly filled, so its contents count only when this returns true.
bool ReadCoverBitmap(const std::u16string& path, CoverBitmap* out) {
  if (!IsBitmapFile(path)) return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto readAll = [&](void* dst, DWORD n) {
    DWORD got = 0;
    return ReadFile(h, dst, n, &got, nullptr) && got == n;
  };
  BYTE header[14];
  bool ok = readAll(header, sizeof(header));
  const DWORD fileSize = ok ? Field<DWORD>(header + 2) : 0, offBits = ok ? Field<DWORD>(header + 10) : 0;
  // Tested before memory is set aside, as both sizes come from the file. The bits must start at
  // offset 54 or later, after the file header and a 40-byte information header, and before the
  // stated end. A file shorter than it states fails in readAll.
  ok = ok && fileSize <= kMaxBitmapFile && offBits >= 14 + sizeof(BITMAPINFOHEADER) && offBits < fileSize;
  if (ok) {
    out->info.assign(offBits - 14, 0);
    out->bits.assign(fileSize - offBits, 0);
    ok = readAll(out->info.data(), DWORD(out->info.size())) && readAll(out->bits.data(), DWORD(out->bits.size()));
  }
  CloseHandle(h);
  if (!ok) return false;
  // Only plain pictures whose rows the file holds whole.
  const BITMAPINFOHEADER& bi = out->Info()->bmiHeader;
  // The header's own size must fit in the block that was read. A negative height is accepted: it
  // marks a picture stored top row first.
  if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biSize > out->info.size() || bi.biWidth <= 0 || bi.biHeight == 0 ||
      bi.biWidth > 30000 || bi.biHeight > 30000 || bi.biHeight < -30000 || bi.biCompression != BI_RGB ||
      bi.biPlanes != 1)
    return false;
  const WORD bpp = bi.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  if (bpp <= 8) {
    // A count of 0 stands for the full table. At 8 bits that is 256 colours of 4 bytes, so with a
    // 40-byte header `info` must hold at least 1064 bytes.
    const DWORD colours = bi.biClrUsed ? bi.biClrUsed : (1u << bpp);
    if (colours > (1u << bpp) || bi.biSize + uint64_t(colours) * 4 > out->info.size()) return false;
  }
  // Rows are padded to 4 bytes: 101 pixels at 24 bits are 303 bytes and take 304. The 64-bit
  // arithmetic keeps the product with the row count from overflowing.
  const uint64_t stride = ((uint64_t(bi.biWidth) * bpp + 31) / 32) * 4;
  const uint64_t rows = bi.biHeight < 0 ? uint64_t(-int64_t(bi.biHeight)) : uint64_t(bi.biHeight);
  return stride * rows <= out->bits.size();
}

}  // namespace

const WCHAR* DefaultToText() { return g_defaultTo; }

std::u16string FormatCoverDate(const BYTE* basic, int year, int month, int day) {
  // An empty result means no date. The user's own date text goes out unchanged, ahead of the
  // numbered formats.
  if (!basic[kBasicDateOn]) return {};
  if (basic[kBasicOwnDate]) return Text(basic + kBasicOwnDateText, 21);
  static const char* const kFormats[9] = {"%04d-%02d-%02d", "%04d/%02d/%02d", "%04d.%02d.%02d",
                                          "%02d-%02d-%04d", "%02d/%02d/%04d", "%02d.%02d.%04d",
                                          "%02d-%02d-%04d", "%02d/%02d/%04d", "%02d.%02d.%04d"};
  // Formats 0 to 2 put the year first, 3 to 5 the month, 6 to 8 the day; within each three the
  // separator is a dash, a slash or a point. Format 7 writes 5 March 2024 as 05/03/2024.
  const int format = basic[kBasicDateFormat];
  if (format > 8) return {};
  char text[64];
  if (format <= 2) std::snprintf(text, sizeof(text), kFormats[format], year % 10000, month % 100, day % 100);
  else if (format <= 5) std::snprintf(text, sizeof(text), kFormats[format], month % 100, day % 100, year % 10000);
  else std::snprintf(text, sizeof(text), kFormats[format], day % 100, month % 100, year % 10000);
  std::string s(text);
  return std::u16string(s.begin(), s.end()).substr(0, 63);
}

// Draws one cover page into a new metafile and hands its handle to the caller, who must delete it.
// Returns null for a style number outside the table or when the metafile cannot be created. With
// singleText the To block prints toText in place of the recipient list.
HENHMETAFILE ComposeCoverSheet(int rotation, HDC ref, const std::u16string& date, bool singleText,
                               const std::u16string& toText, const BYTE* recipients, int count, const BYTE* basic,
                               const BYTE* sender, const BYTE* image, SIZE* size) {
  const int styleIndex = basic[kBasicStyle];
  if (styleIndex >= kStyles) return nullptr;
  const StyleTexts& style = g_styles[styleIndex];
  // The frame and the text area, turned a quarter for a turned page.
  RECT frame = kFrame, area = kTextArea;
  if (rotation == 90 || rotation == 270) {
    // Turns a rectangle with its page: for 90 the old bottom edge becomes the left one, for 270
    // the old top edge does. The frame comes out as 43, 43, 2927, 2057 either way.
    auto turn = [&](RECT r) {
      if (rotation == 90) return RECT{kPageHeight - r.bottom, r.left, kPageHeight - r.top, r.right};
      return RECT{r.top, kPageWidth - r.right, r.bottom, kPageWidth - r.left};
    };
    frame = turn(frame);
    area = turn(area);
  }
  const LONG fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  // CreateEnhMetaFile takes its frame in 0.01 mm, hence the factor 10.
  RECT frame001{0, 0, fw * 10, fh * 10};
  HDC dc = CreateEnhMetaFileW(ref, nullptr, &frame001, nullptr);
  if (!dc) return nullptr;
  // 254 logical units are set equal to one inch of the reference device's pixels, which makes a
  // unit 0.1 mm at any resolution. The mode must come first, because the extents have no effect in
  // the fixed mapping modes.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 254, 254, nullptr);
  SetViewportExtEx(dc, GetDeviceCaps(ref, LOGPIXELSX), GetDeviceCaps(ref, LOGPIXELSY), nullptr);
  IntersectClipRect(dc, 0, 0, fw, fh);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  // From here on coordinates count from the frame's corner, so the unturned text area becomes 57,
  // 57, 1957, 2827.
  area = {area.left - frame.left, area.top - frame.top, area.right - frame.left, area.bottom - frame.top};
  {
    // The inner block ends the page's life before CloseEnhMetaFile, while its destructor can still
    // put the DC's own font back.
    Page p(dc, style, area);
    LONG y = area.top;
    // Each case leaves y just below what it drew. One that has nothing to print breaks out with y
    // unmoved and `drawn` false, so it gets no rule and the following elements move up.
    for (const Element& e : kElements) {
      y += e.before;
      int after = e.after;
      SetTextColor(dc, e.colour);
      bool drawn = false;
      switch (e.kind) {
        case kBand:
          p.Band(y, e.height, e.colour);
          y += e.height;
          break;
        case kDateLine:
        case kTitleLine: {
          const std::u16string text = e.kind == kDateLine ? date : std::u16string(style.text[kTitle]);
          const int h = ShrinkToFit(p, text, e.height);
          const LONG x = e.kind == kDateLine ? area.right - p.Width(text) : area.left;
          p.Draw(x, y, text);
          // Runs for an empty date too, so a page without a date keeps the same layout.
          y += p.LineHeight();
          // The space below shrinks with the text: a title reduced from 169 to 100 is followed by
          // 149 * 100 / 169 = 88 units.
          if (h != e.height) after = after * h / e.height;
          break;
        }
        case kToBlock: {
          const BYTE* last = count > 0 ? recipients + size_t(count - 1) * faxjob::kRecipientSize : nullptr;
          auto field = [](const BYTE* r, DWORD at) { return Text(r + at, faxjob::kRecipientTextUnits); };
          const bool any = singleText ? !toText.empty()
                                      : last && !(field(last, faxjob::kRecipientName).empty() &&
                                                  field(last, faxjob::kRecipientNumber).empty() &&
                                                  field(last, faxjob::kRecipientField3).empty() &&
                                                  field(last, faxjob::kRecipientField4).empty());
          if (!any) break;
          drawn = true;
          p.Font(e.height, true);
          const std::u16string label = std::u16string(style.text[kTo]) + u" ";
          p.Draw(area.left, y, label);
          // Values are set in a column to the right of the label, whose width has to be taken
          // while the bold font is still selected.
          const LONG column = area.left + p.Width(label), columnWidth = area.right - column;
          p.Font(e.height, false);
          const LONG lh = p.LineHeight();
          bool first = true;
          // Moves down before a line rather than after it, so y rests on the top of the last line
          // drawn; the `y += lh` at the end of the case steps past it.
          auto line = [&](const std::u16string& s) {
            if (!first) y += lh + e.gap;
            first = false;
            p.Draw(column, y, s);
          };
          if (singleText) {
            line(toText);
          } else {
            // Each recipient's lines (a number after the style's label).
            struct Line {
              bool number;
              std::u16string text;
            };
            std::vector<Line> lines;
            std::vector<std::u16string> entries;  // each recipient on one line
            for (int i = 0; i < count; ++i) {
              const BYTE* r = recipients + size_t(i) * faxjob::kRecipientSize;
              const std::u16string f3 = field(r, faxjob::kRecipientField3), f4 = field(r, faxjob::kRecipientField4),
                                   name = field(r, faxjob::kRecipientName),
                                   number = field(r, faxjob::kRecipientNumber);
              std::u16string a = f3 + (!f3.empty() && !f4.empty() ? u" " : u"") + f4;
              std::u16string b = a + (!a.empty() && !name.empty() ? u" " : u"") + name;
              // Takes the fullest layout that fits the column: both fields and the name on one
              // line, else the name on a line of its own, else the three apart. In the last form a
              // part that is too wide is not broken.
              if (p.Width(b) < columnWidth) {
                if (!b.empty()) lines.push_back({false, b});
              } else if (p.Width(a) < columnWidth) {
                if (!a.empty()) lines.push_back({false, a});
                if (!name.empty()) lines.push_back({false, name});
              } else {
                for (const auto* s : {&f3, &f4, &name})
                  if (!s->empty()) lines.push_back({false, *s});
              }
              if (!number.empty()) lines.push_back({true, number});
              // The condensed form names a recipient by name, or by the two other fields when
              // there is none, and adds the number without its label.
              std::u16string entry = name.empty() ? b : name;
              entry += (!entry.empty() && !number.empty() ? u" " : u"") + number;
              if (!entry.empty()) entries.push_back(entry);
            }
            // The list takes at most half the height below its first line, so
            // the sender, the subject and the comment stay on the page; a
            // longer list is condensed: the recipients one after another,
            // separated by commas, and the count of those left out.
            const size_t maxLines = size_t(std::max<LONG>(1, (area.bottom - y) / 2 / (lh + e.gap)));
            // With 2327 units left below y and a line step of 80, the limit is 2327 / 2 / 80 = 14
            // lines; at least one line is granted however little room remains.
            if (lines.size() <= maxLines) {
              for (const Line& l : lines) {
                if (!l.number) {
                  line(l.text);
                  continue;
                }
                if (!first) y += lh + e.gap;
                first = false;
                p.LabelAndValue(column, y, e.height, style.text[kFaxNumber], l.text);
                p.Font(e.height, false);
              }
            } else {
              std::vector<std::vector<std::u16string>> flow(1);
              auto join = [](const std::vector<std::u16string>& items, const std::u16string& tail) {
                std::u16string t;
                for (const std::u16string& s : items) t += (t.empty() ? u"" : u", ") + s;
                return t + (tail.empty() ? u"" : (t.empty() ? u"" : u", ") + tail);
              };
              size_t shown = 0;
              for (const std::u16string& entry : entries) {
                // The test for an empty line lets an entry wider than the column stand alone
                // instead of opening new lines without end.
                if (!flow.back().empty() && p.Width(join(flow.back(), entry)) >= columnWidth) {
                  if (flow.size() == maxLines) break;
                  flow.emplace_back();
                }
                flow.back().push_back(entry);
                ++shown;
              }
              std::u16string more;
              // Worked out anew at each call, because taking an entry back raises the count: with
              // 12 entries and 9 shown it gives "+3", and after one is removed "+4".
              auto left = [&] {
                std::u16string n = u"+";
                for (const char digit : std::to_string(entries.size() - shown)) n += char16_t(digit);
                return n;
              };
              if (shown < entries.size()) {
                // Makes room on the last line for the count by dropping entries from its end, but
                // leaves one there even if the line is then too wide.
                while (flow.back().size() > 1 && p.Width(join(flow.back(), left())) >= columnWidth) {
                  flow.back().pop_back();
                  --shown;
                }
                more = left();
              }
              for (size_t k = 0; k < flow.size(); ++k) line(join(flow[k], k + 1 == flow.size() ? more : u""));
            }
          }
          y += lh;
          break;
        }
        case kFromBlock: {
          std::vector<std::pair<int, std::u16string>> items;
          // An item has its switch in byte 0 and its text from byte 2. The index is kept with the
          // text because it decides the label: items 0 to 2 print bare, 3 to 5 after the phone,
          // fax and e-mail labels.
          for (int i = 0; i < 6; ++i) {
            const BYTE* item = sender + size_t(i) * kSenderItemSize;
            std::u16string t = Text(item + 2, 81);
            if (item[0] && !t.empty()) items.emplace_back(i, t);
          }
          if (items.empty()) break;
          drawn = true;
          p.Font(e.height, true);
          const std::u16string label = std::u16string(style.text[kFrom]) + u" ";
          p.Draw(area.left, y, label);
          const LONG column = area.left + p.Width(label);
          p.Font(e.height, false);
          const LONG lh = p.LineHeight();
          static const StyleText kItemLabels[3] = {kPhone, kFaxNumber2, kEmail};
          for (size_t k = 0; k < items.size(); ++k) {
            if (k) y += lh + e.gap;
            if (items[k].first < 3) {
              p.Font(e.height, false);
              p.Draw(column, y, items[k].second);
            } else {
              p.LabelAndValue(column, y, e.height, style.text[kItemLabels[items[k].first - 3]], items[k].second);
            }
          }
          y += lh;
          break;
        }
        case kTotalPages: {
          if (!basic[kBasicTotalOn]) break;
          drawn = true;
          INT16 total;
          std::memcpy(&total, basic + kBasicTotal, 2);
          const std::string n = std::to_string(total);
          const std::u16string value(n.begin(), n.end());
          p.Font(e.height, true);
          const std::u16string label = std::u16string(style.text[kTotal]) + u" ";
          // The line ends at the right edge, so both widths are needed before drawing, the label's
          // in bold and the value's in regular weight, as LabelAndValue will draw them.
          const LONG lw = p.Width(label);
          p.Font(e.height, false);
          const LONG x = area.right - lw - p.Width(value);
          p.LabelAndValue(x, y, e.height, style.text[kTotal], value);
          y += p.LineHeight();
          break;
        }
        case kSubject: {
          const std::u16string subject = Text(basic + kBasicSubject, 65);
          if (!basic[kBasicSubjectOn] || subject.empty()) break;
          drawn = true;
          p.LabelAndValue(area.left, y, e.height, style.text[kRe], subject);
          y += p.LineHeight();
          break;
        }
        case kComment: {
          const std::u16string comment = Text(basic + kBasicComment, 641);
          if (comment.empty()) break;
          p.Font(e.height, false);
          const LONG lh = p.LineHeight();
          bool firstLine = true;
          // Nothing stops the lines at the bottom of the text area; what runs past the frame is
          // cut by the clip rectangle set at the start.
          for (const std::u16string& l : CommentLines(p, comment)) {
            if (!firstLine) y += e.gap;
            firstLine = false;
            p.Draw(area.left, y, l);
            y += lh;
          }
          break;
        }
      }
      // The rule lies half the element's height below its content and the next element starts a
      // full height below: 28 and 56 units for a height of 56.
      if (drawn && e.rule) {
        p.Rule(y + e.height / 2, e.rule, e.colour);
        y += e.height;
      }
      y += after;
    }
  }
  // The picture, after every element: centred on its position across the
  // page, its pixels taken at 200 dots per inch.
  CoverBitmap bmp;
  if (image[0] && ReadCoverBitmap(Text(image + 2, 260), &bmp)) {
    const BITMAPINFOHEADER& bi = bmp.Info()->bmiHeader;
    // The whole sheet as seen from the frame's corner, -43, -43, 2057, 2927 when unturned: the
    // picture's position is relative to the paper, not to the text area.
    const RECT page{-frame.left, -frame.top, -frame.left + (rotation ? kPageHeight : kPageWidth),
                    -frame.top + (rotation ? kPageWidth : kPageHeight)};
    const LONG pw = page.right - page.left, ph = page.bottom - page.top;
    // Maps positions 1 to 100 along the page and holds the result on it. On a width of 2100,
    // position 50 gives 49 * 2100 / 98 = 1050 from the edge; position 100 would give 2121 and is
    // held at 2099.
    auto centre = [](INT16 position, LONG from, LONG length) {
      const LONG at = from + LONG(std::clamp<INT16>(position, 1, 100) - 1) * length / 98;
      return std::clamp<LONG>(at, from, from + length - 1);
    };
    const LONG cx = centre(Field<INT16>(image + 526), page.left, pw);
    const LONG cy = centre(Field<INT16>(image + 528), page.top, ph);
    const LONG bh = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    // At 200 dots per inch a pixel is 1.27 units, so 1000 pixels become 1270 units, or 127 mm. The
    // optional percentage applies to this size: 50 makes it 635.
    LONG w = bi.biWidth * 254 / 200, h = bh * 254 / 200;
    if (image[522]) {
      const LONG scale = Field<WORD>(image + 524);
      w = w * scale / 100;
      h = h * scale / 100;
    }
    // A tiny picture or a small percentage can round down to nothing, and then no picture is
    // drawn.
    if (w > 0 && h > 0) {
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, cx - w / 2, cy - h / 2, w, h, 0, 0, bi.biWidth, bh, bmp.bits.data(), bmp.Info(),
                    DIB_RGB_COLORS, SRCCOPY);
    }
  }
  // In 0.1 mm and already turned: 2014 by 2884 for an upright page, the reverse for a turned one.
  if (size) *size = {fw, fh};
  return CloseEnhMetaFile(dc);
}


// Places the picture's position in a rectangle of the caller's own units: 1 falls on the left or
// top edge and 100 on the last unit inside. In a width of 198 from 0, position 50 gives 49 * 198 /
// 99 = 98.
POINT MapCoverImagePosition(const BYTE* image, const RECT& r) {
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  POINT p{r.left + MulDiv(Field<INT16>(image + 526) - 1, w, 99), r.top + MulDiv(Field<INT16>(image + 528) - 1, h, 99)};
  // The inner max keeps the upper limit from falling below the lower one for an empty rectangle,
  // which std::clamp does not allow.
  p.x = std::clamp<LONG>(p.x, r.left, std::max(r.left, r.right - 1));
  p.y = std::clamp<LONG>(p.y, r.top, std::max(r.top, r.bottom - 1));
  return p;
}

}  // namespace faxcover
