// Ghostscript's library rendering documents in this process: the pages come
// whole, in order, at once or in bands; a document it cannot read gives none; the
// rendering can be abandoned at any point, and one document renders at a
// time.
#include "ghostscript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "store/temp_store.h"

namespace {

namespace fs = std::filesystem;
using gdiengine::GhostscriptPages;

class Ghostscript : public ::testing::Test {
 protected:
  // A PDF of the pages, each a grey box in a different place: page p has a
  // black 10 x 10 point box at (10 p, 10 p) from the bottom left corner.
  fs::path Pdf(const std::string& name, int pages) {
    fs::path ps = fs::path(store_.dir()) / (name + ".ps");
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [100 200] >> setpagedevice\n";
    for (int p = 1; p <= pages; ++p) out << "0 setgray " << 10 * p << " " << 10 * p << " 10 10 rectfill showpage\n";
    out.close();
    fs::path pdf = fs::path(store_.dir()) / (name + ".pdf");
    const std::string cmd =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " + ps.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return pdf;
  }
  // The request for a document at 72 dpi on its own 100 x 200 point paper.
  static GhostscriptPages::Request At72(const fs::path& path, bool grey = true) {
    GhostscriptPages::Request r;
    r.path = path.string();
    r.grey = grey;
    r.xdpi = r.ydpi = 72;
    r.width = 100;
    r.height = 200;
    return r;
  }
  // Every band of every page: the pages' rows (of the bytes given), a page
  // after the other; checks that the bands of each page follow each other
  // from its first row.
  static std::vector<std::vector<BYTE>> Pages(GhostscriptPages& gs, int rowBytes) {
    std::vector<std::vector<BYTE>> pages;
    GhostscriptPages::Band b;
    LONG expectedY = 0;
    while (gs.Next(&b)) {
      EXPECT_EQ(b.y0, expectedY);
      EXPECT_GT(b.rows, 0);
      EXPECT_GE(b.stride, rowBytes);
      if (b.y0 == 0) pages.emplace_back();
      for (LONG y = 0; y < b.rows; ++y)
        pages.back().insert(pages.back().end(), b.bits + size_t(y) * size_t(b.stride),
                            b.bits + size_t(y) * size_t(b.stride) + size_t(rowBytes));
      expectedY = b.y0 + b.rows == b.height ? 0 : b.y0 + b.rows;
    }
    EXPECT_EQ(expectedY, 0) << "the last page is whole";
    return pages;
  }
  plat::testing::TempStore store_;
};

// Small pages are drawn at once and come whole; a page larger than the
// request allows comes in bands; either way in grey, in colour or in black
// and white.
TEST_F(Ghostscript, PagesComeWholeInOrder) {
  const fs::path pdf = Pdf("three", 3);
  enum Format { kGrey, kColour, kMono };
  for (Format format : {kGrey, kColour, kMono}) {
    for (bool bands : {false, true}) {
      SCOPED_TRACE(std::string(format == kGrey ? "grey" : format == kColour ? "colour" : "black and white") +
                   (bands ? " in bands" : " at once"));
      GhostscriptPages::Request request = At72(pdf, format != kColour);
      request.mono = format == kMono;
      if (bands) request.maxPageBytes = 1000;
      const int rowBytes = format == kMono ? 13 : format == kGrey ? 100 : 300;
      GhostscriptPages gs(request);
      const std::vector<std::vector<BYTE>> pages = Pages(gs, rowBytes);
      EXPECT_EQ(gs.Ended(), GhostscriptPages::End::Pages);
      ASSERT_EQ(pages.size(), 3u);
      for (int p = 1; p <= 3; ++p) {
        const std::vector<BYTE>& page = pages[size_t(p - 1)];
        ASSERT_EQ(page.size(), size_t(200 * rowBytes));
        // White or black: 255 or 0 for grey and colour; a bit of 0 or 1
        // from the high bit for black and white.
        auto black = [&](int x, int y) {
          const size_t row = size_t(y) * size_t(rowBytes);
          if (format == kMono) return (page[row + size_t(x) / 8] >> (7 - x % 8) & 1) != 0;
          return page[row + size_t(x) * (format == kGrey ? 1 : 3)] == 0;
        };
        // Inside page p's box (rows from the top), and just outside it.
        EXPECT_TRUE(black(10 * p + 5, 200 - 10 * p - 5)) << "page " << p;
        EXPECT_FALSE(black(10 * p + 5, 200 - 10 * p + 5)) << "page " << p;
        EXPECT_FALSE(black(10 * p - 5, 200 - 10 * p - 5)) << "page " << p;
      }
    }
  }
}

// Pages of some megabytes each (in grey at 864 dpi, 2.9 MB) come whole and
// right through the ring, whose buffers the pages take in turn: each page
// has its own box and none of the others'.
TEST_F(Ghostscript, LargePagesComeWholeInOrder) {
  const fs::path pdf = Pdf("three", 3);
  GhostscriptPages::Request request = At72(pdf);
  constexpr int kScale = 12;
  request.xdpi = request.ydpi = 72 * kScale;
  request.width = 100 * kScale;
  request.height = 200 * kScale;
  GhostscriptPages gs(request);
  const std::vector<std::vector<BYTE>> pages = Pages(gs, request.width);
  EXPECT_EQ(gs.Ended(), GhostscriptPages::End::Pages);
  ASSERT_EQ(pages.size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    const std::vector<BYTE>& page = pages[size_t(p - 1)];
    ASSERT_EQ(page.size(), size_t(request.width) * size_t(request.height));
    // The middle of page q's box, in points from the bottom left corner.
    auto boxIsBlack = [&](int q) {
      const size_t x = size_t((10 * q + 5) * kScale), y = size_t((200 - 10 * q - 5) * kScale);
      return page[y * size_t(request.width) + x] == 0;
    };
    for (int q = 1; q <= 3; ++q) EXPECT_EQ(boxIsBlack(q), q == p) << "page " << p << ", the box of page " << q;
    // White around its box.
    EXPECT_EQ(page[size_t(5 * kScale) * size_t(request.width) + size_t(5 * kScale)], 255) << "page " << p;
  }
}

// A long document is rendered a run of pages at a time (each run by an
// instance of its own, so that the interpreter's memory stays that of one
// run): every page comes once, in order, whether the last run is full, one
// page or none, and the run past the end says nothing.
TEST_F(Ghostscript, LongDocumentsComeWholeInRunsOfPages) {
  for (int count : {400, 401}) {
    SCOPED_TRACE(count);
    std::ofstream out(fs::path(store_.dir()) / "long.ps");
    out << "%!PS\n<< /PageSize [100 200] >> setpagedevice\n";
    // Page p's box is at (10 q, 10 q) for q = p mod 7 + 1.
    for (int p = 1; p <= count; ++p) out << "0 setgray " << 10 * (p % 7 + 1) << " " << 10 * (p % 7 + 1) << " 10 10 rectfill showpage\n";
    out.close();
    const fs::path pdf = fs::path(store_.dir()) / "long.pdf";
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf.string() + " " +
                           (fs::path(store_.dir()) / "long.ps").string())
                              .c_str()),
              0);
    GhostscriptPages gs(At72(pdf));
    const std::vector<std::vector<BYTE>> pages = Pages(gs, 100);
    EXPECT_EQ(gs.Ended(), GhostscriptPages::End::Pages);
    ASSERT_EQ(pages.size(), size_t(count));
    for (int p = 1; p <= count; ++p) {
      const int q = p % 7 + 1;
      ASSERT_EQ(pages[size_t(p - 1)][size_t(200 - 10 * q - 5) * 100 + size_t(10 * q + 5)], 0) << "page " << p;
    }
    EXPECT_TRUE(gs.Messages().empty());
  }
}

TEST_F(Ghostscript, DocumentsItCannotReadAreErrors) {
  const fs::path dir = store_.dir();
  {
    std::ofstream(dir / "damaged.pdf") << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\nthis is not a PDF\n";
    std::ofstream(dir / "empty.pdf");
  }
  for (const char* name : {"damaged.pdf", "empty.pdf", "missing.pdf"}) {
    SCOPED_TRACE(name);
    GhostscriptPages gs(At72(dir / name));
    const std::vector<std::vector<BYTE>> pages = Pages(gs, 100);
    EXPECT_TRUE(pages.empty());
    // Ghostscript's error, or (a PDF it can make nothing of) no page at all.
    EXPECT_TRUE(gs.Ended() == GhostscriptPages::End::Failed || gs.Ended() == GhostscriptPages::End::Pages);
  }
}

// A file's name is never read as one of the library's switches or special
// files.
TEST_F(Ghostscript, FileNamesAreOnlyFileNames) {
  const fs::path pdf = Pdf("three", 3);
  const fs::path before = fs::current_path();
  fs::current_path(store_.dir());
  for (const char* name : {"-dLastPage=1", "%stdin", "plain.pdf"}) {
    SCOPED_TRACE(name);
    fs::copy_file(pdf, name);
    GhostscriptPages gs(At72(name));
    EXPECT_EQ(Pages(gs, 100).size(), 3u);
    EXPECT_EQ(gs.Ended(), GhostscriptPages::End::Pages);
  }
  fs::current_path(before);
}

// The reader stops taking bands (the driver refused a page): the rendering
// ends without waiting for the rest, and the library is free for the next
// document.
TEST_F(Ghostscript, AbandonedRenderingEndsAndFreesTheLibrary) {
  const fs::path pdf = Pdf("many", 12);
  for (size_t maxPageBytes : {size_t(1) << 20, size_t(1000)}) {
    for (int bandsTaken : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << bandsTaken << " taken of pages up to " << maxPageBytes << " bytes at once");
      GhostscriptPages::Request request = At72(pdf);
      request.maxPageBytes = maxPageBytes;
      GhostscriptPages gs(request);
      GhostscriptPages::Band b;
      for (int i = 0; i < bandsTaken; ++i) ASSERT_TRUE(gs.Next(&b));
      gs.Abandon();
    }
  }
  GhostscriptPages gs(At72(pdf));
  EXPECT_EQ(Pages(gs, 100).size(), 12u);
  EXPECT_EQ(gs.Ended(), GhostscriptPages::End::Pages);
}

// Two documents at once, from two threads: each gets its own pages whole.
TEST_F(Ghostscript, DocumentsAtOnceRenderOneAfterTheOther) {
  const fs::path two = Pdf("two", 2), four = Pdf("four", 4);
  size_t twoPages = 0, fourPages = 0;
  std::thread other([&] {
    GhostscriptPages gs(At72(four));
    fourPages = Pages(gs, 100).size();
  });
  {
    GhostscriptPages gs(At72(two));
    twoPages = Pages(gs, 100).size();
  }
  other.join();
  EXPECT_EQ(twoPages, 2u);
  EXPECT_EQ(fourPages, 4u);
}

}  // namespace
