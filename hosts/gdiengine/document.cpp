// Documents on a printer device context, and the fax printer's settings.
#include "document.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "dev_settings.h"
#include "fax_cover_record.h"
#include "fax_job.h"
#include "fax_public_duplex.h"
#include "ghostscript.h"
#include "oemdev.h"
#include "plat/drvui.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "printer_info.h"

namespace gdiengine {

namespace {

constexpr size_t kFaxDevmodeSize = 7872;
constexpr size_t kOemdevOffset = 224;
// Bounds of what a document may ask for.
constexpr size_t kMaxPoints = 100000;

std::u16string Wide(const std::string& s) {
  std::u16string w;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else cp = 0xFFFD, n = 1;
    if (i + size_t(n) > s.size()) cp = 0xFFFD, n = 1;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    i += size_t(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      w.push_back(static_cast<char16_t>(cp));
    }
  }
  return w;
}

bool ParseLong(const std::string& s, LONG* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end || v < -1000000 || v > 1000000) return false;
  *out = static_cast<LONG>(v);
  return true;
}

bool ParseColour(const std::string& s, COLORREF* out) {
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  unsigned v = static_cast<unsigned>(std::stoul(s, nullptr, 16));
  *out = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  return true;
}

// ---- Page description ----------------------------------------------------------

struct PageState {
  COLORREF colour = RGB(0, 0, 0);
  std::vector<RECTL> clip;
  int hatch = -1;          // HS_ style of the fill brush; -1 solid
  std::vector<BYTE> pattern;  // eight rows of an 8 x 8 pattern brush; empty none
  std::vector<LONG> dash;  // dash and gap lengths of lines; empty solid
};

int HatchOf(const std::string& name) {
  static const char* const kNames[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
  for (int i = 0; i < 6; ++i)
    if (name == kNames[i]) return i;
  return name == "none" ? -1 : -2;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

bool ParsePoints(const std::vector<std::string>& w, size_t from, std::vector<POINT>* pts) {
  for (size_t i = from; i < w.size(); ++i) {
    size_t comma = w[i].find(',');
    LONG x, y;
    if (comma == std::string::npos || !ParseLong(w[i].substr(0, comma), &x) || !ParseLong(w[i].substr(comma + 1), &y))
      return false;
    pts->push_back({x, y});
    if (pts->size() > kMaxPoints) return false;
  }
  return !pts->empty();
}

RECTL BoundsOf(const std::vector<POINT>& pts, LONG grow) {
  RECTL r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const POINT& p : pts)
    r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
  return {r.left - grow, r.top - grow, r.right + grow + 1, r.bottom + grow + 1};
}

bool HexRow(const std::string& s, std::vector<BYTE>* out, size_t bytes) {
  if (s.size() != bytes * 2) return false;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v;
    if (std::sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<BYTE>(v));
  }
  return true;
}

}  // namespace

namespace {
// A logical font of the face at a height in dots (negative: the em).
LOGFONTW FontOf(LONG height, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  std::char_traits<char16_t>::copy(lf.lfFaceName, face,
                                   std::min<size_t>(std::char_traits<char16_t>::length(face), LF_FACESIZE - 1));
  return lf;
}
}  // namespace

bool ReplayPageDescription(PrinterDc& dc, const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string line;
  size_t lineNo = 0;
  bool pageOpen = false;
  PageState st;
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    if (pageOpen) dc.EndPage();
    return false;
  };
  auto next = [&](std::string* l) {
    if (!std::getline(in, *l)) return false;
    ++lineNo;
    return true;
  };
  if (!next(&line) || Words(line) != std::vector<std::string>{"zpd", "1"}) return fail("not a page description (zpd 1)");
  while (next(&line)) {
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& op = w[0];
    if (op == "page") {
      if (pageOpen && !dc.EndPage()) return fail("the driver refused the page");
      if (!dc.StartPage()) return fail("the driver refused to start a page");
      pageOpen = true;
      st = PageState();
      continue;
    }
    if (!pageOpen) return fail("drawing before the first page");
    if (op == "colour" && w.size() == 2) {
      if (!ParseColour(w[1], &st.colour)) return fail("colour RRGGBB");
    } else if (op == "clip") {
      st.clip.clear();
      if (w.size() == 2 && w[1] == "none") continue;
      if (w.size() < 5 || (w.size() - 1) % 4) return fail("clip none | clip X0 Y0 X1 Y1 ...");
      for (size_t i = 1; i + 3 < w.size(); i += 4) {
        RECTL r;
        if (!ParseLong(w[i], &r.left) || !ParseLong(w[i + 1], &r.top) || !ParseLong(w[i + 2], &r.right) ||
            !ParseLong(w[i + 3], &r.bottom) || r.right <= r.left || r.bottom <= r.top)
          return fail("clip rectangle");
        st.clip.push_back(r);
      }
    } else if (op == "hatch" && w.size() == 2) {
      const int h = HatchOf(w[1]);
      if (h == -2) return fail("hatch none|horizontal|vertical|fdiagonal|bdiagonal|cross|diagcross");
      st.hatch = h;
    } else if (op == "pattern" && w.size() == 2) {
      st.pattern.clear();
      if (w[1] == "none") continue;
      if (w[1].size() != 16) return fail("pattern none | pattern HHHHHHHHHHHHHHHH (eight rows of two hex digits)");
      for (size_t i = 0; i < 16; i += 2) {
        const std::string byte = w[1].substr(i, 2);
        if (byte.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return fail("pattern none | pattern HHHHHHHHHHHHHHHH (eight rows of two hex digits)");
        st.pattern.push_back(static_cast<BYTE>(std::stoul(byte, nullptr, 16)));
      }
    } else if (op == "dash" && w.size() >= 2) {
      st.dash.clear();
      if (w.size() == 2 && w[1] == "none") continue;
      if (w.size() > 17) return fail("dash none | dash LENGTH ... (at most 16)");
      for (size_t i = 1; i < w.size(); ++i) {
        LONG v;
        if (!ParseLong(w[i], &v) || v < 0 || v > 10000) return fail("dash LENGTH ...");
        st.dash.push_back(v);
      }
    } else if (op == "rect" && w.size() == 5) {
      RECTL r;
      if (!ParseLong(w[1], &r.left) || !ParseLong(w[2], &r.top) || !ParseLong(w[3], &r.right) ||
          !ParseLong(w[4], &r.bottom))
        return fail("rect X0 Y0 X1 Y1");
      dc.FillRect(r, st.colour, &st.clip);
    } else if (op == "path" || op == "line") {
      // Filled polygons and stroked lines go to the driver's path entry
      // points; when it does not draw one, the engine draws it and sends it
      // as a blit.
      std::vector<POINT> pts;
      LONG width = 1;
      size_t from = 1;
      int mode = ALTERNATE;
      if (op == "path" && w.size() > 1 && (w[1] == "winding" || w[1] == "alternate")) {
        mode = w[1] == "winding" ? WINDING : ALTERNATE;
        from = 2;
      }
      if (op == "line" && (w.size() < 2 || !ParseLong(w[1], &width) || width < 1 || width > 1000))
        return fail("line WIDTH X,Y X,Y ...");
      if (op == "line") from = 2;
      if (!ParsePoints(w, from, &pts)) return fail(op + ": points as X,Y");
      if (op == "path" ? dc.FillPath(pts, mode == ALTERNATE, st.colour, st.hatch, &st.clip,
                                     st.pattern.empty() ? nullptr : &st.pattern)
                       : dc.StrokePath(pts, width, st.colour, st.dash, &st.clip))
        continue;
      RECTL b = BoundsOf(pts, width);
      if (!st.clip.empty()) {
        // A clipped drawing is limited to the clip's bounds.
        RECTL c = st.clip[0];
        for (const RECTL& r : st.clip)
          c = {std::min(c.left, r.left), std::min(c.top, r.top), std::max(c.right, r.right), std::max(c.bottom, r.bottom)};
        b = {std::max(b.left, c.left), std::max(b.top, c.top), std::min(b.right, c.right), std::min(b.bottom, c.bottom)};
        if (b.left >= b.right || b.top >= b.bottom) continue;
      }
      COLORREF colour = st.colour;
      bool fill = op == "path";
      dc.DrawFallback(b, [&](HDC hdc) {
        if (fill) {
          HBRUSH brush = CreateSolidBrush(colour);
          HGDIOBJ ob = SelectObject(hdc, brush);
          HGDIOBJ op2 = SelectObject(hdc, GetStockObject(NULL_PEN));
          SetPolyFillMode(hdc, mode);
          Polygon(hdc, pts.data(), static_cast<int>(pts.size()));
          SelectObject(hdc, op2);
          SelectObject(hdc, ob);
          DeleteObject(brush);
        } else {
          HPEN pen = CreatePen(PS_SOLID, width, colour);
          HGDIOBJ old = SelectObject(hdc, pen);
          Polyline(hdc, pts.data(), static_cast<int>(pts.size()));
          SelectObject(hdc, old);
          DeleteObject(pen);
        }
      });
    } else if (op == "text" && w.size() >= 5) {
      LONG x, y, height;
      if (!ParseLong(w[1], &x) || !ParseLong(w[2], &y) || !ParseLong(w[3], &height) || height < 1 || height > 10000)
        return fail("text X Y HEIGHT TEXT");
      std::istringstream words(line);
      std::string skip, rest;
      for (int i = 0; i < 4; ++i) words >> skip;
      std::getline(words, rest);
      std::u16string run = Wide(rest.substr(std::min(rest.size(), rest.find_first_not_of(' '))));
      COLORREF colour = st.colour;
      const LOGFONTW lf = FontOf(-height, u"DejaVu Sans");
      if (dc.TextOut(lf, x, y, run, colour, &st.clip)) continue;
      HDC measure = CreateCompatibleDC(nullptr);
      HFONT font = CreateFontIndirectW(&lf);
      HGDIOBJ oldFont = SelectObject(measure, font);
      SIZE ext{};
      GetTextExtentPoint32W(measure, run.c_str(), static_cast<int>(run.size()), &ext);
      SelectObject(measure, oldFont);
      DeleteDC(measure);
      RECTL b{x, y - height, x + ext.cx + 1, y + height / 3 + 1};
      dc.DrawFallback(b, [&](HDC hdc) {
        HGDIOBJ of = SelectObject(hdc, font);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, colour);
        SetTextAlign(hdc, TA_BASELINE | TA_LEFT);
        TextOutW(hdc, x, y, run.c_str(), static_cast<int>(run.size()));
        SelectObject(hdc, of);
      });
      DeleteObject(font);
    } else if (op == "image" && w.size() >= 8) {
      bool bottomUp = w.back() == "bottomup";
      if (bottomUp) w.pop_back();
      if (w.size() != 8 && w.size() != 11) return fail("image X0 Y0 X1 Y1 W H FORMAT [palette C0 C1] [bottomup]");
      RECTL d;
      LONG iw, ih;
      if (!ParseLong(w[1], &d.left) || !ParseLong(w[2], &d.top) || !ParseLong(w[3], &d.right) ||
          !ParseLong(w[4], &d.bottom) || !ParseLong(w[5], &iw) || !ParseLong(w[6], &ih) || iw < 1 || ih < 1 ||
          iw > 4096 || ih > 4096)
        return fail("image X0 Y0 X1 Y1 W H rgb24|gray8|mono1 [palette RRGGBB RRGGBB]");
      Image img;
      img.width = iw;
      img.height = ih;
      img.bottomUp = bottomUp;
      size_t rowBytes;
      if (w[7] == "rgb24") img.format = BMF_24BPP, rowBytes = size_t(iw) * 3;
      else if (w[7] == "gray8") img.format = BMF_8BPP, rowBytes = size_t(iw);
      else if (w[7] == "mono1") img.format = BMF_1BPP, rowBytes = (size_t(iw) + 7) / 8;
      else return fail("image format rgb24, gray8 or mono1");
      if (img.format == BMF_8BPP)
        for (ULONG i = 0; i < 256; ++i) img.palette.push_back(i * 0x010101u);
      if (img.format == BMF_1BPP) {
        COLORREF c0 = 0, c1 = 0xFFFFFF;
        if (w.size() == 11 && (w[8] != "palette" || !ParseColour(w[9], &c0) || !ParseColour(w[10], &c1)))
          return fail("mono1 palette RRGGBB RRGGBB");
        img.palette = {c0, c1};
      }
      img.stride = Image::StrideFor(iw, img.format);
      img.bits.assign(size_t(img.stride) * ih, 0);
      for (LONG y = 0; y < ih; ++y) {
        std::string row;
        std::vector<BYTE> bytes;
        if (!next(&row)) return fail("image rows missing");
        row.erase(std::remove_if(row.begin(), row.end(), [](char c) { return c == ' ' || c == '\r'; }), row.end());
        if (!HexRow(row, &bytes, rowBytes)) return fail("image row: " + std::to_string(rowBytes) + " bytes in hex");
        std::memcpy(img.bits.data() + size_t(y) * img.stride, bytes.data(), rowBytes);
      }
      dc.Blit(img, d, nullptr, &st.clip);
    } else {
      return fail("unknown or malformed drawing: " + op);
    }
  }
  if (!pageOpen) return fail("no page");
  if (!dc.EndPage()) return fail("the driver refused the page");
  return true;
}

namespace {

// The 8 bytes from p on as one word, and the first and the last of its bytes
// in memory that are not 0 (of a word that is not 0).
uint64_t Word(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
int FirstByteOf(uint64_t w) {
  return (std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w)) / 8;
}
int LastByteOf(uint64_t w) {
  return 7 - (std::endian::native == std::endian::little ? std::countl_zero(w) : std::countr_zero(w)) / 8;
}
// Whether the 64 bytes from p on are all white (the compiler ORs them in
// vector registers).
bool White64(const BYTE* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= Word(p + 8 * i);
  return v == 0;
}

// Where a row of one-bit pixels (1 black) has ink among the width pixels
// from pixel left on: its first pixel and one past its last, from left;
// false for a white row.
bool InkOfRow(const BYTE* row, LONG left, LONG width, LONG* first, LONG* end) {
  const LONG last = left + width - 1;
  const LONG head = left / 8, tail = last / 8;
  const BYTE headMask = BYTE(0xFF >> (left % 8)), tailMask = BYTE(0xFF << (7 - last % 8));
  auto at = [&](LONG b) {
    BYTE v = row[b];
    if (b == head) v &= headMask;
    if (b == tail) v &= tailMask;
    return v;
  };
  // The first byte with ink between the edges: 64 bytes at a time over
  // white, then the word that holds it.
  LONG b = head;
  if (!at(b)) {
    ++b;
    while (b + 64 <= tail && White64(row + b)) b += 64;
    while (b + 8 <= tail && !Word(row + b)) b += 8;
    if (b + 8 <= tail) b += FirstByteOf(Word(row + b));
    while (b <= tail && !at(b)) ++b;
    if (b > tail) return false;
  }
  // The last, from the other end (the byte b has ink).
  LONG e = tail;
  if (!at(e)) {
    --e;
    while (e - 64 >= b && White64(row + e - 63)) e -= 64;
    while (e - 8 >= b && !Word(row + e - 7)) e -= 8;
    if (e - 8 >= b) e -= 7 - LastByteOf(Word(row + e - 7));
    while (!at(e)) --e;
  }
  *first = b * 8 + std::countl_zero(at(b)) - left;
  *end = e * 8 + 8 - std::countr_zero(at(e)) - left;
  return true;
}

// A part of a band of one-bit rows that carries ink: rows y0 to y1, columns
// x0 to x1 of the printable area.
struct InkedRun {
  LONG x0, y0, x1, y1;
};

// The parts of a band of one-bit rows (the paper's, from its left edge)
// that carry ink within the printable columns, width pixels from left on.
// White is the paper, so white rows are left out, unless a few within ink
// cost less as rows of one picture (two bytes each) than starting another
// (its operators and its first row in full). Each part is cut to the
// columns of its ink, widened to whole bytes of the rows where the
// printable area allows: such rows go to the driver as they lie.
std::vector<InkedRun> InkedRuns(const BYTE* rows, LONG stride, LONG left, LONG width, LONG height) {
  constexpr LONG kPictureBytes = 48;
  std::vector<InkedRun> runs;
  for (LONG y = 0; y < height; ++y) {
    LONG x0 = 0, x1 = 0;
    if (!InkOfRow(rows + size_t(y) * size_t(stride), left, width, &x0, &x1)) continue;
    x0 = std::max<LONG>(0, (left + x0) / 8 * 8 - left);
    x1 = std::min<LONG>(width, (left + x1 + 7) / 8 * 8 - left);
    if (!runs.empty()) {
      InkedRun& r = runs.back();
      const LONG u0 = std::min(r.x0, x0), u1 = std::max(r.x1, x1);
      if ((y - r.y1) * 2 <= (u1 - u0 + 7) / 8 * 9 / 8 + kPictureBytes) {
        r = {u0, r.y0, u1, y + 1};
        continue;
      }
    }
    runs.push_back({x0, y, x1, y + 1});
  }
  return runs;
}

// What Ghostscript is asked for a PDF's pages on the device's paper, at its
// resolution. A monochrome device (one bit a pixel) gets black-and-white
// pages: Ghostscript screens the greys, and a pixel is a bit to carry, not
// three bytes.
GhostscriptPages::Request PdfRequest(const std::string& path, bool mono, ULONG xdpi, ULONG ydpi, LONG paperW,
                                     LONG paperH) {
  GhostscriptPages::Request request;
  request.path = path;
  request.grey = mono;
  request.mono = mono;
  request.xdpi = xdpi;
  request.ydpi = ydpi;
  request.width = paperW;
  request.height = paperH;
  return request;
}

// The same asked before the device is enabled, from the job's settings, so
// that Ghostscript's start-up (a good part of a short job) runs beside the
// driver's: for a job of one page a sheet the driver lays the page out on
// the settings' paper at each axis's resolution, turned in landscape. Only a
// guess: the device's report decides (ReplayPdf drops pages asked for on
// another paper unseen). Layouts of several pages a sheet, booklets and
// posters are not guessed.
bool GuessPdfRequest(const std::vector<BYTE>& devmode, const std::string& path, GhostscriptPages::Request* request) {
  if (devmode.size() < kOemdevOffset + sizeof(OEMDEV_FAX)) return false;
  OEMDEV_FAX s;
  std::memcpy(&s, devmode.data() + kOemdevOffset, sizeof(s));
  if (s.bNup || s.nDuplex == 3 || s.nDuplex == 4 || s.nResoH <= 0 || s.nResoV <= 0 || s.sizPaper.cx <= 0 ||
      s.sizPaper.cy <= 0)
    return false;
  const bool landscape = s.nOrientation == 2;
  const LONG xdpi = landscape ? s.nResoV : s.nResoH, ydpi = landscape ? s.nResoH : s.nResoV;
  const LONG w = landscape ? s.sizPaper.cy : s.sizPaper.cx, l = landscape ? s.sizPaper.cx : s.sizPaper.cy;
  *request = PdfRequest(path, s.nColorMode == 1, ULONG(xdpi), ULONG(ydpi), LONG(int64_t(xdpi) * w / 254),
                        LONG(int64_t(ydpi) * l / 254));
  return true;
}

}  // namespace

bool ReplayPdf(PrinterDc& dc, const std::string& path, std::string* error, std::vector<std::string>* warnings,
               std::unique_ptr<GhostscriptPages> started) {
  const GDIINFO& c = dc.Caps();
  const LONG paperW = c.szlPhysSize.cx, paperH = c.szlPhysSize.cy;
  const LONG left = c.ptlPhysOffset.x, top = c.ptlPhysOffset.y;
  const LONG printW = static_cast<LONG>(c.ulHorzRes), printH = static_cast<LONG>(c.ulVertRes);
  if (paperW <= 0 || paperH <= 0 || printW <= 0 || printH <= 0) {
    if (error) *error = "the device reports no page";
    return false;
  }
  const bool grey = dc.Monochrome();
  const GhostscriptPages::Request request = PdfRequest(path, grey, c.ulLogPixelsX, c.ulLogPixelsY, paperW, paperH);
  // A rendering started on a guess goes on when the guess was right; else
  // it is stopped before another starts (one runs at a time).
  if (started && !(started->Asked() == request)) started.reset();
  if (!started) started = std::make_unique<GhostscriptPages>(request);
  GhostscriptPages& gs = *started;
  auto fail = [&](const std::string& what) {
    gs.Abandon();
    if (error) *error = what;
    return false;
  };
  int pages = 0;
  bool pageOpen = false;
  GhostscriptPages::Band band;
  while (gs.Next(&band)) {
    if (band.y0 == 0) {
      if (!dc.StartPage()) return fail("the driver refused to start a page");
      pageOpen = true;
    }
    // The rows of this band that fall on the printable area.
    const LONG from = std::max(band.y0, top), to = std::min(band.y0 + band.rows, top + printH);
    if (from < to) {
      const BYTE* rows = band.bits + size_t(from - band.y0) * size_t(band.stride);
      if (grey) {
        for (const InkedRun& r : InkedRuns(rows, band.stride, left, printW, to - from))
          dc.BlitRows(rows + size_t(r.y0) * size_t(band.stride), band.stride, r.x1 - r.x0, r.y1 - r.y0,
                      {r.x0, from - top + r.y0, r.x1, from - top + r.y1}, BMF_1BPP, left + r.x0);
      } else {
        dc.BlitRows(rows, band.stride, printW, to - from, {0, from - top, printW, to - top}, BMF_24BPP, left);
      }
    }
    if (band.y0 + band.rows == band.height) {
      pageOpen = false;
      if (!dc.EndPage()) return fail("the driver refused the page");
      ++pages;
    }
  }
  // A rendering that failed within a page leaves the page's first bands.
  if (pageOpen) dc.EndPage();
  switch (gs.Ended()) {
    case GhostscriptPages::End::NoLibrary: return fail("cannot start Ghostscript");
    case GhostscriptPages::End::NoMemory: return fail("not enough memory for Ghostscript's page");
    case GhostscriptPages::End::OtherSize: return fail("Ghostscript's page is not the device's paper");
    case GhostscriptPages::End::Failed: return fail("Ghostscript cannot read the document " + path);
    case GhostscriptPages::End::Pages: break;
  }
  if (pages == 0) return fail("Ghostscript cannot read the document " + path);
  // A page Ghostscript drew with errors goes out as far as it drew it; the
  // user is told which.
  if (warnings)
    for (const GhostscriptPages::PageMessage& m : gs.Messages())
      warnings->push_back((m.page ? "page " + std::to_string(m.page) + " drew with errors: " : "the document: ") +
                          m.text);
  return true;
}

namespace {

// Bounds of a text document: what a fax of text can reasonably hold.
constexpr size_t kMaxTextBytes = size_t(16) << 20;
constexpr size_t kMaxDocumentBytes = size_t(64) << 20;
constexpr size_t kMaxTextLine = 64 * 1024;  // characters
constexpr size_t kTabColumns = 8;

std::u16string Decode(UINT codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

}  // namespace

bool ReadText(const std::string& bytes, std::u16string* text, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (bytes.size() > kMaxTextBytes)
    return fail("is too long to fax as text (more than " + std::to_string(kMaxTextBytes >> 20) + " MB)");
  std::string_view v(bytes);
  const bool utf16le = v.rfind("\xFF\xFE", 0) == 0, utf16be = v.rfind("\xFE\xFF", 0) == 0;
  if (utf16le || utf16be) {
    // Text saved as UTF-16, marked so.
    text->clear();
    for (size_t i = 2; i + 1 < v.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(v[i + (utf16be ? 1 : 0)]), hi = static_cast<unsigned char>(v[i + (utf16be ? 0 : 1)]);
      text->push_back(static_cast<char16_t>(lo | hi << 8));
    }
  } else {
    // Text has no NUL, and few other control characters beside tabs, line
    // ends, form feeds and escapes: a picture or a program is no text.
    size_t controls = 0;
    for (const char ch : v.substr(0, 64 * 1024)) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == 0) return fail("is not a document to fax: a PDF, a text file or a page description");
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A && c != 0x1B) ++controls;
    }
    if (controls > 8 && controls * 100 > std::min<size_t>(v.size(), 64 * 1024))
      return fail("is not a document to fax: a PDF, a text file or a page description");
    if (v.rfind("\xEF\xBB\xBF", 0) == 0) v.remove_prefix(3);
    // UTF-8 when the bytes are UTF-8, else the machine's ANSI code page.
    *text = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, v);
    if (text->empty() && !v.empty()) *text = Decode(CP_ACP, 0, v);
  }
  if (text->find_first_not_of(u" \t\r\n\f\x1A") == std::u16string::npos) return fail("has nothing to fax: it is empty");
  size_t line = 0, lineNo = 1;
  for (char16_t c : *text) {
    if (c == u'\n') {
      line = 0, ++lineNo;
    } else if (++line > kMaxTextLine) {
      return fail("has a line longer than " + std::to_string(kMaxTextLine) + " characters (line " +
                  std::to_string(lineNo) + "): no text to fax");
    }
  }
  return true;
}

bool ReplayText(PrinterDc& dc, const std::u16string& text, std::string* error) {
  const GDIINFO& c = dc.Caps();
  const LONG height = static_cast<LONG>(c.ulLogPixelsY) / 6;  // 12 points
  const LONG lineHeight = height * 6 / 5;
  const LONG linesPerPage = std::max<LONG>(1, (static_cast<LONG>(c.ulVertRes) - lineHeight) / lineHeight);
  const LONG width = static_cast<LONG>(c.ulHorzRes);
  const LOGFONTW lf = FontOf(-height, u"DejaVu Sans Mono");
  HFONT font = CreateFontIndirectW(&lf);
  HDC measure = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(measure, font);
  auto finish = [&](bool ok) {
    SelectObject(measure, oldFont);
    DeleteDC(measure);
    DeleteObject(font);
    return ok;
  };
  // The family that draws each character the face lacks.
  std::unordered_map<char32_t, std::u16string> families;
  auto familyOf = [&](char32_t ch) -> const std::u16string& {
    static const std::u16string kOwn;
    if (ch < 0x80) return kOwn;
    auto it = families.find(ch);
    if (it == families.end()) it = families.emplace(ch, plat::gdi::FallbackFamily(lf, ch)).first;
    return it->second;
  };

  LONG lineOnPage = 0;
  bool open = false;
  auto newPage = [&]() {
    if (open && !dc.EndPage()) return false;
    if (!dc.StartPage()) {
      if (error) *error = "the driver refused to start a page";
      return false;
    }
    open = true;
    lineOnPage = 0;
    return true;
  };
  // One line of the page: its characters and where each ends.
  auto draw = [&](const std::u16string& run, const std::vector<int>& ends) {
    if (!open || lineOnPage >= linesPerPage)
      if (!newPage()) return false;
    const LONG y = ++lineOnPage * lineHeight;
    if (run.find_first_not_of(u' ') == std::u16string::npos) return true;
    // Runs of one font each: the face's own, or the one that has the
    // characters it lacks.
    bool drawn = true;
    for (size_t i = 0, glyph = 0; i < run.size() && drawn;) {
      const std::u16string* family = nullptr;
      size_t j = i, g = glyph;
      while (j < run.size()) {
        char32_t ch = run[j];
        size_t units = 1;
        if (ch >= 0xD800 && ch < 0xDC00 && j + 1 < run.size() && run[j + 1] >= 0xDC00 && run[j + 1] < 0xE000)
          ch = 0x10000 + ((ch - 0xD800) << 10) + (run[j + 1] - 0xDC00), units = 2;
        const std::u16string& f = familyOf(ch);
        if (family && f != *family) break;
        family = &f;
        j += units, ++g;
      }
      // Blanks before the part's first character move it along.
      const size_t blanks = std::min(run.find_first_not_of(u' ', i), j) - i;
      const std::u16string part = run.substr(i + blanks, j - i - blanks);
      if (!part.empty()) {
        const LONG x = glyph + blanks ? ends[glyph + blanks - 1] : 0;
        const LOGFONTW partFont = family->empty() ? lf : FontOf(-height, family->c_str());
        drawn = dc.TextOut(partFont, x, y, part, RGB(0, 0, 0));
      }
      i = j, glyph = g;
    }
    if (drawn) return true;
    // The driver does not draw this text: it goes as a picture.
    RECTL b{0, y - height, std::min<LONG>(ends.empty() ? 1 : ends.back() + 1, width), y + height / 3 + 1};
    dc.DrawFallback(b, [&](HDC hdc) {
      HGDIOBJ of = SelectObject(hdc, font);
      SetBkMode(hdc, TRANSPARENT);
      SetTextAlign(hdc, TA_BASELINE | TA_LEFT);
      TextOutW(hdc, 0, y, run.c_str(), static_cast<int>(run.size()));
      SelectObject(hdc, of);
    });
    return true;
  };
  // A line as it prints: tabs to the next stop, control characters left
  // out, wrapped at the printable width (after its last blank when it has
  // one), a form feed ending the page.
  auto place = [&](const std::u16string& line) {
    std::u16string out;
    auto flush = [&]() {
      // Where each character ends, and where each starts in the line.
      std::vector<int> ends(out.size() + 1);
      SIZE ext{};
      int glyphs = 0;
      std::vector<size_t> starts;
      for (size_t k = 0; k < out.size(); ++k) {
        const bool low = k > 0 && out[k] >= 0xDC00 && out[k] < 0xE000 && out[k - 1] >= 0xD800 && out[k - 1] < 0xDC00;
        if (!low) starts.push_back(k);
      }
      glyphs = static_cast<int>(starts.size());
      if (!out.empty())
        GetTextExtentExPointW(measure, out.c_str(), static_cast<int>(out.size()), -1, nullptr, ends.data(), &ext);
      size_t from = 0;  // first glyph of the printed line
      do {
        const int base = from ? ends[from - 1] : 0;
        size_t to = from;
        while (to < size_t(glyphs) && ends[to] - base <= width) ++to;
        if (to == from && to < size_t(glyphs)) ++to;  // a glyph wider than the page goes alone
        if (to < size_t(glyphs)) {
          // Break after the last blank of the line, when there is one.
          for (size_t k = to; k > from + 1; --k)
            if (out[starts[k - 1]] == u' ') {
              to = k;
              break;
            }
        }
        const size_t u0 = from < starts.size() ? starts[from] : out.size();
        const size_t u1 = to < starts.size() ? starts[to] : out.size();
        std::vector<int> e;
        for (size_t k = from; k < to; ++k) e.push_back(ends[k] - base);
        if (!draw(out.substr(u0, u1 - u0), e)) return false;
        from = to;
      } while (from < size_t(glyphs));
      out.clear();
      return true;
    };
    size_t column = 0;
    bool any = false;  // the line has text after the last form feed
    for (char16_t ch : line) {
      if (ch == u'\t') {
        do out.push_back(u' ');
        while (++column % kTabColumns);
        any = true;
      } else if (ch == u'\f') {
        if (any && !flush()) return false;
        if (!open && !newPage()) return false;
        lineOnPage = linesPerPage;  // the next line starts a page
        column = 0;
        any = false;
      } else if (!IsControl(ch)) {
        out.push_back(ch);
        if (ch < 0xDC00 || ch >= 0xE000) ++column;
        any = true;
      }
    }
    // A line that ends with a form feed has nothing more to print.
    return (any || line.find(u'\f') == std::u16string::npos) ? flush() : true;
  };
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (!place(line)) return finish(false);
    at = end + 1;
  }
  if (!open && !newPage()) return finish(false);
  return finish(dc.EndPage());
}

// ---- The send-to dialog's answer ---------------------------------------------

namespace {

// The controls of the send-to dialog and of its number confirmation.
constexpr int kNameEdit = 1990, kNumberEdit = 2053, kAddButton = 2041, kCoverCheck = 2052, kRetypedNumber = 2580;

std::u16string ControlText(HWND control) {
  WCHAR text[128] = {};
  GetWindowTextW(control, text, 128);
  return text;
}

}  // namespace

bool StoreCoverSheet(const std::u16string& printer, const std::vector<BYTE>& record, std::string* error) {
  if (record.size() != faxjob::kCoverSheetSize) {
    *error = "a cover sheet record is " + std::to_string(faxjob::kCoverSheetSize) + " bytes";
    return false;
  }
  std::u16string name = printer;
  HANDLE h = nullptr;
  std::u16string driver;
  if (OpenPrinterW(name.data(), &h, nullptr)) {
    std::vector<BYTE> buf;
    if (GetPrinterInfo2(h, &buf)) driver = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pDriverName;
    ClosePrinter(h);
  }
  if (driver.empty()) {
    *error = "the printer cannot be opened";
    return false;
  }
  // The printer's name is one part of the user's key path.
  const size_t first = name.find_first_not_of(u'\\');
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  for (char16_t& c : name)
    if (c == u'\\') c = u',';
  const std::u16string path = u"Software\\ORVENTA\\" + driver + u"\\" + name + u"\\FaxCoverSheet";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    *error = "the user's cover sheet cannot be stored";
    return false;
  }
  const bool ok = faxcover::WriteRecord(key, record.data());
  RegCloseKey(key);
  if (!ok) *error = "the user's cover sheet cannot be stored";
  return ok;
}

bool AnswerSendToDialog(plat::ui::Modal& m, const SendToAnswer& answer) {
  // The number being added, for the confirmation the printer may ask for.
  static std::u16string typing;
  if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) return false;
  HWND d = m.hwnd;
  if (HWND retyped = GetDlgItem(d, kRetypedNumber)) {
    plat::ui::Type(retyped, typing);
    plat::ui::Click(GetDlgItem(d, IDOK));
    return true;
  }
  HWND number = GetDlgItem(d, kNumberEdit), add = GetDlgItem(d, kAddButton);
  if (!number || !add || !GetDlgItem(d, kNameEdit)) return false;
  // A number the dialog does not take as it was given (a character it
  // drops, a number past its edit) sends the fax nowhere.
  bool taken = !answer.numbers.empty();
  for (size_t i = 0; i < answer.numbers.size() && taken; ++i) {
    typing = answer.numbers[i];
    plat::ui::Type(number, typing);
    taken = ControlText(number) == typing && IsWindowEnabled(add);
    if (taken) plat::ui::Click(add);
    taken = taken && ControlText(number).empty();
  }
  HWND cover = GetDlgItem(d, kCoverCheck);
  if (taken && cover && IsWindowEnabled(cover) &&
      (IsDlgButtonChecked(d, kCoverCheck) == BST_CHECKED) != answer.coverSheet)
    plat::ui::Click(cover);
  plat::ui::Click(GetDlgItem(d, taken ? IDOK : IDCANCEL));
  if (!plat::ui::DialogEnded(d, nullptr)) plat::ui::Click(GetDlgItem(d, IDCANCEL));
  return true;
}

void AnswerSendTo(const SendToAnswer& answer) {
  if (answer.numbers.empty()) {
    plat::ui::OnModal({});
    return;
  }
  plat::ui::OnModal([answer](plat::ui::Modal& m) { AnswerSendToDialog(m, answer); });
}

// ---- Settings ---------------------------------------------------------------

bool InstallFaxDefaults(const std::u16string& printer, std::string* error) {
  // The fax driver's printer-interface library initialises the printer (its
  // device settings as printer data) and gives its default DEVMODE, which the
  // printer keeps, as the spooler does when a printer is added.
  using PrinterEventFn = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
  using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
  constexpr INT kPrinterEventInitialize = 3;
  constexpr DWORD kDriverDefault = 4;
  HMODULE c = LoadLibraryW(u"ZEMRAS_C.DLL");
  if (!c) {
    if (error) *error = "cannot load the fax driver's library ZEMRAS_C.DLL";
    return false;
  }
  auto initialize = reinterpret_cast<PrinterEventFn>(GetProcAddress(c, "DrvPrinterEvent"));
  auto convert = reinterpret_cast<ConvertFn>(GetProcAddress(c, "DrvConvertDevMode"));
  std::u16string name = printer;
  std::vector<BYTE> dm(kFaxDevmodeSize, 0);
  auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
  LONG size = static_cast<LONG>(dm.size());
  const bool ok = initialize && convert && initialize(name.data(), kPrinterEventInitialize, 0, 0) &&
                  convert(name.data(), nullptr, pub, &size, kDriverDefault);
  FreeLibrary(c);
  if (!ok) {
    if (error) *error = "the fax driver gave no default settings";
    return false;
  }
  for (size_t i = 0; i < 31 && i < printer.size() && printer[i] != u','; ++i) pub->dmDeviceName[i] = printer[i];
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer.c_str(), &h, &d)) {
    if (error) *error = "cannot open the printer (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  PRINTER_INFO_8W pi8{};
  pi8.pDevMode = pub;
  DWORD rc = SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&pi8), 0) ? ERROR_SUCCESS : GetLastError();
  ClosePrinter(h);
  if (rc != ERROR_SUCCESS) {
    if (error) *error = "cannot store the printer's default settings (error " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

namespace {

// The model data beside the fax driver's libraries; null when it cannot be
// read.
ModelDataFile* OpenFaxModelData() {
  HMODULE c = LoadLibraryW(u"ZEMRAS_C.DLL");
  if (!c) return nullptr;
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(c, path, MAX_PATH);
  FreeLibrary(c);
  std::u16string model(path, n < MAX_PATH ? n : 0);
  const size_t cut = model.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return nullptr;
  model = model.substr(0, cut + 1) + u"ZEMRAS_D.WRB";
  return OpenModelDataFile(model.c_str());
}

// The model's default binding edge of the settings' paper.
bool PaperBoundOnLongEdge(const OEMDEV_FAX& s) {
  ModelDataFile* f = OpenFaxModelData();
  const bool longEdge = ReadModelPaperLongEdge(f, FaxBindingPaperId(s));
  if (f) CloseModelDataFile(f);
  return longEdge;
}

// Whether the model offers what the settings set: the resolution pair, the
// paper and the copies as the fax driver's device capabilities list them,
// the orientation, and the colour mode of its colour list (black and white
// 1, colour 2). An error names the setting and what the model offers.
bool OffersSettings(const std::u16string& printer, const OEMDEV_FAX& rec, const Settings& settings,
                    std::string* error) {
  auto set = [&](const char* key) {
    for (const auto& kv : settings)
      if (kv.first == key) return true;
    return false;
  };
  auto refuse = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (set("nOrientation") && rec.nOrientation != 1 && rec.nOrientation != 2)
    return refuse("nOrientation " + std::to_string(rec.nOrientation) + " is not an orientation (1 portrait, 2 landscape)");
  if (set("nColorMode") && rec.nColorMode != 1 && rec.nColorMode != 2)
    return refuse("nColorMode " + std::to_string(rec.nColorMode) + " is not a colour mode (1 black and white, 2 colour)");
  const bool resolution = set("nResoH") || set("nResoV"), paper = set("nPaperSize"), copies = set("nCopies");
  if (!resolution && !paper && !copies) return true;
  HMODULE c = LoadLibraryW(u"ZEMRAS_C.DLL");
  auto caps = c ? reinterpret_cast<PFN_DrvDeviceCapabilities>(GetProcAddress(c, "DrvDeviceCapabilities")) : nullptr;
  HANDLE h = nullptr;
  if (!caps || !OpenPrinterW(printer.c_str(), &h, nullptr)) {
    if (c) FreeLibrary(c);
    return refuse("cannot ask the fax driver what the model offers");
  }
  std::u16string name = printer;
  // A capability's list: its count, then the list itself.
  auto list = [&](WORD index, size_t unit, std::vector<BYTE>* out) {
    const DWORD n = caps(h, name.data(), index, nullptr, nullptr);
    if (n == 0xFFFFFFFF || n > 4096) return DWORD(0);
    out->assign(size_t(n) * unit + unit, 0);
    return caps(h, name.data(), index, out->data(), nullptr) == n ? n : DWORD(0);
  };
  constexpr WORD kPapers = 2, kResolutions = 13, kCopies = 18;
  bool ok = true;
  std::vector<BYTE> buf;
  if (ok && resolution) {
    const DWORD n = list(kResolutions, 2 * sizeof(LONG), &buf);
    const auto* pairs = reinterpret_cast<const LONG*>(buf.data());
    std::string offered;
    bool found = false;
    for (DWORD i = 0; i < n; ++i) {
      found |= pairs[2 * i] == rec.nResoH && pairs[2 * i + 1] == rec.nResoV;
      offered += (i ? ", " : "") + std::to_string(pairs[2 * i]) + " x " + std::to_string(pairs[2 * i + 1]);
    }
    if (!found)
      ok = refuse("the model offers no resolution of " + std::to_string(rec.nResoH) + " x " +
                  std::to_string(rec.nResoV) + " dpi (nResoH x nResoV: " + offered + ")");
  }
  if (ok && paper) {
    const DWORD n = list(kPapers, sizeof(WORD), &buf);
    const auto* ids = reinterpret_cast<const WORD*>(buf.data());
    std::string offered;
    bool found = false;
    for (DWORD i = 0; i < n; ++i) {
      found |= ids[i] == WORD(rec.nPaperSize);
      offered += (i ? ", " : "") + std::to_string(ids[i]);
    }
    if (!found)
      ok = refuse("the model offers no paper " + std::to_string(rec.nPaperSize) + " (nPaperSize: " + offered + ")");
  }
  if (ok && copies) {
    const DWORD most = caps(h, name.data(), kCopies, nullptr, nullptr);
    if (most != 0xFFFFFFFF && (rec.nCopies < 1 || rec.nCopies > most))
      ok = refuse("the model offers 1 to " + std::to_string(most) + " copies, not " + std::to_string(rec.nCopies));
  }
  ClosePrinter(h);
  FreeLibrary(c);
  return ok;
}

}  // namespace

std::string FaxModelMessage(int number) {
  ModelDataFile* f = OpenFaxModelData();
  if (!f) return {};
  std::u16string text;
  WalkModelTableChain(f, "MessageStr", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // The entry's number: the first run of digits of its key.
    const char* d = key;
    while (*d && (*d < '0' || *d > '9')) ++d;
    if (!*d || std::atoi(d) != number) return true;
    WCHAR buf[kModelMaxText16] = {};
    if (ReadModelDataWideString(f, e.dwValue16, buf)) text = buf;
    return false;
  });
  CloseModelDataFile(f);
  std::string out;
  for (char16_t c : text) {
    if (c == u'\n') {
      out += ' ';
    } else if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool BuildJobDevmode(const std::u16string& printer, const Settings& settings, std::vector<BYTE>* devmode,
                     std::string* error) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    if (error) *error = "cannot open the printer (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::vector<BYTE> buf;
  const bool got = GetPrinterInfo2(h, &buf);
  ClosePrinter(h);
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!got || !pi->pDevMode || size_t(pi->pDevMode->dmSize) + pi->pDevMode->dmDriverExtra != kFaxDevmodeSize) {
    if (error) *error = "the printer has no settings of the fax driver";
    return false;
  }
  const BYTE* src = reinterpret_cast<const BYTE*>(pi->pDevMode);
  devmode->assign(src, src + kFaxDevmodeSize);
  BYTE* s = devmode->data() + kOemdevOffset;
  const INT16 storedPaper = reinterpret_cast<const OEMDEV_FAX*>(s)->nPaperSize;
  for (const auto& [key, value] : settings) {
    const oemdev::Field* field = nullptr;
    for (const oemdev::Field& f : oemdev::kFaxFields)
      if (f.key && key == f.key) field = &f;
    if (!field) {
      if (error) *error = "unknown setting \"" + key + "\"";
      return false;
    }
    char* end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 10);
    long long lo = 0, hi = 0;
    switch (field->type) {
      case oemdev::FieldType::U8: lo = 0, hi = 255; break;
      case oemdev::FieldType::I8: lo = -128, hi = 127; break;
      case oemdev::FieldType::U16: lo = 0, hi = 65535; break;
      case oemdev::FieldType::I16: lo = -32768, hi = 32767; break;
      case oemdev::FieldType::I32: lo = INT32_MIN, hi = INT32_MAX; break;
      case oemdev::FieldType::U32: lo = 0, hi = UINT32_MAX; break;
      default:
        if (error) *error = "setting \"" + key + "\" is a text, which --set does not take";
        return false;
    }
    if (value.empty() || *end || v < lo || v > hi) {
      if (error) *error = "\"" + value + "\" is not a value of \"" + key + "\" (" + std::to_string(lo) + " to " +
                          std::to_string(hi) + ")";
      return false;
    }
    uint32_t u = static_cast<uint32_t>(v);
    std::memcpy(s + field->offset, &u, field->width);
  }
  auto* rec = reinterpret_cast<OEMDEV_FAX*>(s);
  if (!OffersSettings(printer, *rec, settings, error)) return false;
  // A paper chosen by its number alone is chosen as an application chooses
  // one: the record keeps the printer's paper and the public field names the
  // new one, so that the driver takes that paper's size and margins from the
  // model (the record's own size would otherwise stay the old paper's, and
  // the pages would be laid out for it under the new paper's name). A size
  // set with it is taken as it stands.
  const bool sizeSet = std::any_of(settings.begin(), settings.end(), [](const auto& kv) {
    return kv.first == "sizPaper.cx" || kv.first == "sizPaper.cy";
  });
  const INT16 chosenPaper = rec->nPaperSize;
  const bool paperByNumber = chosenPaper != storedPaper && !sizeSet;
  if (paperByNumber) rec->nPaperSize = storedPaper;
  rec->dwChecksum = oemdev::SumWords(rec, oemdev::kFrameFax.checksumSpan);
  // The public fields follow the settings, as the driver's own public part
  // does (an application's public fields would otherwise undo them).
  auto* pub = reinterpret_cast<DEVMODEW*>(devmode->data());
  pub->dmOrientation = rec->nOrientation;
  pub->dmPaperSize = paperByNumber ? chosenPaper : rec->nPaperSize;
  pub->dmPaperWidth = rec->sizPaper.cx;
  pub->dmPaperLength = rec->sizPaper.cy;
  if (paperByNumber) pub->dmFields |= DM_PAPERSIZE;
  pub->dmCopies = static_cast<SHORT>(rec->nCopies);
  pub->dmDefaultSource = rec->nDefaultSource;
  pub->dmPrintQuality = rec->nResoH;
  pub->dmYResolution = rec->nResoV;
  // The driver takes the resolution's whole entry of the model (its aspect
  // too) from the public pair.
  pub->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
  pub->dmColor = rec->nColorMode == 1 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  if (const SHORT d = FaxPublicDuplex(*rec, rec->nDuplex == 2 && rec->nBinding == 14 && PaperBoundOnLongEdge(*rec)))
    pub->dmDuplex = d;
  return true;
}

namespace {

// A Win32 error as a job's message gives it: a full disk says which.
std::string ErrorText(DWORD code) {
  return (code == ERROR_DISK_FULL ? plat::FullDiskText() + ", " : std::string()) + "error " + std::to_string(code);
}

}  // namespace

DWORD PrintDocument(const std::u16string& printer, const std::string& path, const Settings& settings,
                    std::string* error, std::vector<std::string>* warnings) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = std::filesystem::exists(path, ec) ? path + " is not a document to fax: it is not a file" : "cannot read " + path;
    return 0;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read " + path;
    return 0;
  }
  std::string head(8, '\0');
  f.read(head.data(), 8);
  head.resize(static_cast<size_t>(f.gcount()));
  const bool pdf = head.rfind("%PDF", 0) == 0;
  if (pdf) GhostscriptPages::LoadLibraryAhead();
  const bool zpd = head.rfind("zpd 1", 0) == 0;
  std::string content;
  std::u16string text;
  if (!pdf) {
    // Read whole, within the bound of a document drawn from memory.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDocumentBytes) {
      if (error) *error = path + " is too long to fax (more than " + std::to_string(kMaxDocumentBytes >> 20) + " MB)";
      return 0;
    }
    f.clear();
    f.seekg(0);
    content.resize(static_cast<size_t>(size));
    f.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<size_t>(f.gcount()));
    if (!zpd && !ReadText(content, &text, error)) {
      if (error) *error = path + " " + *error;
      return 0;
    }
  }
  std::vector<BYTE> dm;
  if (!BuildJobDevmode(printer, settings, &dm, error)) return 0;
  std::unique_ptr<GhostscriptPages> started;
  GhostscriptPages::Request guess;
  if (pdf && GuessPdfRequest(dm, path, &guess)) started = std::make_unique<GhostscriptPages>(guess);
  PrinterDc dc;
  if (!dc.Open(printer, reinterpret_cast<const DEVMODEW*>(dm.data()), error)) return 0;
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  DWORD job = dc.StartDoc(Wide(name));
  if (!job) {
    const DWORD code = GetLastError();
    if (error)
      *error = code == ERROR_CANCELLED
                   ? "the fax driver cancelled the job: the send-to dialog gave no recipients it can dial"
                   : "cannot start the job (" + ErrorText(code) + ")";
    return 0;
  }
  bool ok = pdf ? ReplayPdf(dc, path, error, warnings, std::move(started)) : zpd ? ReplayPageDescription(dc, content, error) : ReplayText(dc, text, error);
  if (!ok) {
    dc.EndDoc(true);
    return 0;
  }
  if (!dc.EndDoc()) {
    if (error) *error = "the job could not be written whole (" + ErrorText(GetLastError()) + ")";
    return 0;
  }
  return job;
}

}  // namespace gdiengine
