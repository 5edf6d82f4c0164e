// zemra print end to end: documents made in the test run are printed on a
// printer of the sample driver, and Ghostscript judges the spooled jobs.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "pjl_checker.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int code;
  std::string out;
};

class ZemraPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-print-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Five pages; the third is black all over.
    std::ofstream(dir_ + "/five.ps") << "%!PS\n/Helvetica findfont 72 scalefont setfont\n"
                                        "1 1 5 { /n exch def n 3 eq { 0 setgray 0 0 612 792 rectfill }\n"
                                        "{ newpath 100 400 moveto n 3 string cvs show } ifelse showpage } for\n";
    ASSERT_EQ(Run("printer add Office").code, 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Shell(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  Result Run(const std::string& args) {
    return Shell("ZEMRA_STORE='" + dir_ + (std::string("/store.db' ZEMRA_DRIVER_DIR='") + ZEMRA_PACKAGE_DIR + "' '" + ZEMRA_TOOLS_DIR + "/zemra' ") + args);
  }
  // Prints, writes the job's bytes to a file and answers its path.
  std::string PrintJob(const std::string& args) {
    Result r = Run("print Office " + args);
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string id = r.out.substr(0, r.out.find('\n'));
    const std::string path = dir_ + "/job" + id + ".ps";
    r = Run("job show Office " + id + " --raw > '" + path + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    return path;
  }
  // Ghostscript's page count of a job; its messages in *log.
  int RenderedPages(const std::string& job, std::string* log) {
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + job + "'");
    *log = r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    int pages = 0;
    for (size_t p = r.out.find("%%BoundingBox"); p != std::string::npos; p = r.out.find("%%BoundingBox", p + 1))
      ++pages;
    return pages;
  }
  std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The job's PJL header, judged by the independent checker.
  std::string Header(const std::string& job) {
    const std::string text = Slurp(job);
    const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
    const size_t at = text.find(enter);
    EXPECT_NE(at, std::string::npos);
    const std::string header = text.substr(0, at == std::string::npos ? 0 : at + enter.size());
    std::vector<pjlcheck::PjlLine> lines;
    EXPECT_TRUE(pjlcheck::CheckPjlHeader(header, &lines));
    return header;
  }
  // Ghostscript's ink box of each page of a file (points).
  std::vector<std::vector<double>> InkBoxes(const std::string& file) {
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + file + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::vector<double>> boxes;
    for (size_t p = r.out.find("%%HiResBoundingBox:"); p != std::string::npos; p = r.out.find("%%HiResBoundingBox:", p + 1)) {
      std::vector<double> b(4);
      std::sscanf(r.out.c_str() + p + 19, "%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]);
      boxes.push_back(b);
    }
    return boxes;
  }
  // The grey (0 black .. 255 white) at (x, y) of each page of a job, rendered
  // at 10 dpi; x and y in tenths of the page's width and height from its top
  // left.
  std::vector<int> Greys(const std::string& job, int pages, double x, double y) {
    std::vector<int> out;
    for (int page = 1; page <= pages; ++page) {
      Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r10 -dFirstPage=" + std::to_string(page) +
                       " -dLastPage=" + std::to_string(page) + " -sOutputFile=- '" + job + "'");
      // The header's three numbers after "P5", past its comment lines.
      int numbers[3] = {}, found = 0;
      for (size_t at = 2; found < 3 && at < r.out.size();) {
        if (r.out[at] == '#') {
          at = r.out.find('\n', at);
          continue;
        }
        if (std::isdigit(static_cast<unsigned char>(r.out[at]))) {
          numbers[found++] = std::atoi(r.out.c_str() + at);
          while (at < r.out.size() && std::isdigit(static_cast<unsigned char>(r.out[at]))) ++at;
        } else {
          ++at;
        }
      }
      const int w = numbers[0], h = numbers[1];
      if (r.out.compare(0, 2, "P5") != 0 || found < 3 || w <= 0 || h <= 0 || r.out.size() < size_t(w) * size_t(h)) {
        ADD_FAILURE() << r.out.substr(0, 200);
        return out;
      }
      const size_t header = r.out.size() - size_t(w) * size_t(h);
      const int px = int(x * w / 10), py = int(y * h / 10);
      out.push_back(int(static_cast<unsigned char>(r.out[header + size_t(py) * size_t(w) + size_t(px)])));
    }
    return out;
  }
  std::string dir_;
};

TEST_F(ZemraPrint, PlainJobRendersEveryPage) {
  const std::string job = PrintJob("'" + dir_ + "/five.ps'");
  std::string log;
  EXPECT_EQ(RenderedPages(job, &log), 5);
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  // The black page is the third: its middle pixel is dark, the others light.
  for (int page = 1; page <= 5; ++page) {
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r10 -dFirstPage=" + std::to_string(page) +
                     " -dLastPage=" + std::to_string(page) + " -sOutputFile=- '" + job + "' | tail -c 2000 | od -An -tu1 | head -1");
    ASSERT_EQ(r.code, 0) << r.out;
    const int first = std::atoi(r.out.c_str());
    if (page == 3) EXPECT_LT(first, 64) << "page " << page << ": " << r.out;
    else EXPECT_GT(first, 192) << "page " << page << ": " << r.out;
  }
}

TEST_F(ZemraPrint, UnreadableDocumentIsNotSpooled) {
  std::ofstream(dir_ + "/bad.ps") << "%!PS\nthisisnotanoperator\n";
  Result r = Run("print Office '" + dir_ + "/bad.ps'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("undefined"), std::string::npos) << r.out;  // Ghostscript's own message
  r = Run("job list Office");
  EXPECT_NE(r.out.find("has no jobs"), std::string::npos) << r.out;
}

TEST_F(ZemraPrint, SettingsAreRefusedWhenTheyDoNotFit) {
  struct Case {
    const char* set;
    const char* message;
  } cases[] = {
      {"nosuchkey=1", "no setting named nosuchkey"},
      {"nNup=300", "is not a value this setting takes"},
      {"nNup=two", "is not a whole number"},
      {"justakey", "KEY=VALUE"},
  };
  for (const Case& c : cases) {
    Result r = Run("print Office '" + dir_ + "/five.ps' --set '" + std::string(c.set) + "'");
    EXPECT_EQ(r.code, 1) << c.set;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.set << ": " << r.out;
  }
  Result r = Run("job list Office");
  EXPECT_NE(r.out.find("has no jobs"), std::string::npos) << r.out;
}

TEST_F(ZemraPrint, DocumentNameWithPostScriptCharactersIsEscaped) {
  const std::string job = PrintJob("'" + dir_ + "/five.ps' --name 'a) showpage (b\\'");
  std::ifstream in(job, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("%%Title: (a\\) showpage \\(b\\\\)"), std::string::npos);
  std::string log;
  EXPECT_EQ(RenderedPages(job, &log), 5);
}

// Two pages a sheet: five pages give three sheets, and the black third page
// fills the first cell of the second sheet (its top half: the sheet is
// turned, see NupSheetsKeepPagesUprightAndInOrder) while its other cell and
// the other sheets stay light.
TEST_F(ZemraPrint, TwoUpPlacesPagesInCells) {
  const std::string job = PrintJob("'" + dir_ + "/five.ps' --set bNup=1 --set nNup=1");
  std::string log;
  EXPECT_EQ(RenderedPages(job, &log), 3);
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  for (int sheet = 1; sheet <= 3; ++sheet) {
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r10 -dFirstPage=" + std::to_string(sheet) +
                     " -dLastPage=" + std::to_string(sheet) + " -sOutputFile=- '" + job + "'");
    ASSERT_EQ(r.code, 0);
    // The header "P5\n85 110\n255\n", then 85 x 110 grey bytes.
    const size_t header = r.out.size() - 85 * 110;
    auto grey = [&](int x, int y) { return int(static_cast<unsigned char>(r.out[header + size_t(y) * 85 + x])); };
    const bool top = grey(42, 27) < 64, bottom = grey(42, 82) < 64;
    if (sheet == 2) {
      EXPECT_TRUE(top) << "sheet 2: the black page is the sheet's first";
      EXPECT_FALSE(bottom) << "sheet 2: the fourth page is not black";
    } else {
      EXPECT_FALSE(top || bottom) << "sheet " << sheet;
    }
  }
}

// Where the pages of an N-up sheet land and which way up they stand. The
// document's first page carries a dark block in its top-left corner and the
// other pages are empty, so the block's place on the first sheet shows both
// the cell of the first page and its turn. Two pages a sheet turn the pages
// a quarter clockwise on the upright sheet (the host turns the sheet a
// quarter counter-clockwise and the plug-in half a turn), so read with the
// sheet turned, the pages stand upright side by side: the first page's cell
// is the top one left to right, the bottom one right to left, and its block
// lies at the cell's top right. Turning the job half round undoes the
// plug-in's half turn: the first page then lies in the bottom cell with its
// block at the bottom left. Four pages a sheet stay upright, the first page
// in the top-left cell.
TEST_F(ZemraPrint, NupSheetsKeepPagesUprightAndInOrder) {
  std::ofstream(dir_ + "/marked.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                        "0 setgray 0 542 204 250 rectfill showpage\n"
                                        "1 1 3 { pop newpath 0 0 moveto showpage } for\n";
  struct Case {
    const char* name;
    const char* settings;
    int xLow, xHigh, yLow, yHigh;  // where the block's centre must lie, in pixels of 85 x 110
  } cases[] = {
      {"2-up left to right", "--set nNup=1 --set nPageLayout=0", 43, 85, 0, 27},
      {"2-up right to left", "--set nNup=1 --set nPageLayout=1", 43, 85, 55, 82},
      {"2-up turned half round", "--set nNup=1 --set nPageLayout=0 --set bRotate180=1", 0, 42, 83, 110},
      {"4-up", "--set nNup=2 --set nPageLayout=4", 0, 21, 0, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = PrintJob("'" + dir_ + "/marked.ps' --set bNup=1 " + c.settings);
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r10 -dFirstPage=1 -dLastPage=1 "
                     "-sOutputFile=- '" + job + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_GE(r.out.size(), size_t(85 * 110));
    const size_t header = r.out.size() - 85 * 110;
    long dark = 0, sx = 0, sy = 0;
    for (int y = 0; y < 110; ++y)
      for (int x = 0; x < 85; ++x)
        if (static_cast<unsigned char>(r.out[header + size_t(y) * 85 + x]) < 64) {
          ++dark;
          sx += x;
          sy += y;
        }
    ASSERT_GT(dark, 20) << "the first page's block is missing";
    const long cx = sx / dark, cy = sy / dark;
    EXPECT_TRUE(cx >= c.xLow && cx <= c.xHigh && cy >= c.yLow && cy <= c.yHigh)
        << "block centre at (" << cx << ", " << cy << ")";
  }
}

// A binding margin of 25 mm on a page printed all black: a binding shift moves the page 25 mm off the bound edge, binding
// by reduction shrinks it so that it stays whole beside those 25 mm. Edges in
// pixels of the 170 x 220 raster at 20 dpi (25 mm is 19.7 pixels).
TEST_F(ZemraPrint, BindingMarginsShiftOrShrinkThePage) {
  std::ofstream(dir_ + "/black.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                       "0 setgray 0 0 612 792 rectfill showpage\n";
  struct Case {
    const char* name;
    const char* settings;
    int leftLow, leftHigh, topLow, topHigh, rightLow, bottomLow;
  } cases[] = {
      {"no binding", "", 0, 2, 0, 3, 160, 208},
      {"left edge, shifted", "--set bBinding=1 --set nBindingMode=0 --set nBinding=15 --set nBindingUp=25", 18, 21,
       0, 3, 165, 208},
      {"left edge, reduced", "--set bBinding=1 --set nBindingMode=1 --set nBinding=15 --set nBindingUp=25", 18, 21,
       8, 16, 160, 190},
      {"top edge, reduced", "--set bBinding=1 --set nBindingMode=1 --set nBinding=17 --set nBindingUp=25", 3, 10,
       18, 21, 150, 208},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = PrintJob("'" + dir_ + "/black.ps' " + c.settings);
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r20 -dFirstPage=1 -dLastPage=1 "
                     "-sOutputFile=- '" + job + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_GE(r.out.size(), size_t(170 * 220));
    const size_t header = r.out.size() - 170 * 220;
    auto dark = [&](int x, int y) { return static_cast<unsigned char>(r.out[header + size_t(y) * 170 + x]) < 64; };
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < 170; ++x)
      if (dark(x, 110)) {
        if (left < 0) left = x;
        right = x;
      }
    for (int y = 0; y < 220; ++y)
      if (dark(85, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
    EXPECT_TRUE(left >= c.leftLow && left <= c.leftHigh) << "left edge at " << left;
    EXPECT_TRUE(top >= c.topLow && top <= c.topHigh) << "top edge at " << top;
    EXPECT_GE(right, c.rightLow);
    EXPECT_GE(bottom, c.bottomLow);
  }
}

// The binding margins are whole millimetres, as the binding margin dialog
// keeps them: on a two-sided job bound on the left the front page moves
// 10 mm away from the bound edge and the back page 20 mm towards it; bound
// at the top the page moves 10 mm down. Measured by Ghostscript's ink box of
// a small square.
TEST_F(ZemraPrint, BindingMarginsMoveThePageByWholeMillimetres) {
  std::ofstream(dir_ + "/squares.ps") << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                         "2 { 0 setgray 200 300 100 100 rectfill showpage } repeat\n";
  const double mm = 72 / 25.4;
  struct Case {
    const char* name;
    const char* settings;
    double dx[2], dy[2];  // the move of each page, in points
  } cases[] = {
      {"left edge, two-sided",
       "--set nDuplex=2 --set bBinding=1 --set nBindingMode=0 --set nBinding=15 --set bBindingSame=0 "
       "--set nBindingUp=10 --set nBindingDown=20",
       {10 * mm, -20 * mm}, {0, 0}},
      {"top edge", "--set bBinding=1 --set nBindingMode=0 --set nBinding=17 --set nBindingUp=10", {0, 0},
       {-10 * mm, -10 * mm}},
  };
  const auto plain = InkBoxes(PrintJob("'" + dir_ + "/squares.ps'"));
  ASSERT_EQ(plain.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bound = InkBoxes(PrintJob("'" + dir_ + "/squares.ps' " + c.settings));
    ASSERT_EQ(bound.size(), 2u);
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page + 1);
      EXPECT_NEAR(bound[page][0] - plain[page][0], c.dx[page], 0.5);
      EXPECT_NEAR(bound[page][1] - plain[page][1], c.dy[page], 0.5);
      EXPECT_NEAR(bound[page][2] - bound[page][0], plain[page][2] - plain[page][0], 0.5) << "the square keeps its size";
    }
  }
}

// The job starts from the printer's own settings, read through its driver.
TEST_F(ZemraPrint, PrinterSettingsAreTheJobsDefaults) {
  Result r = Run("printer settings Office --set bNup=1 --set nNup=1");
  ASSERT_EQ(r.code, 0) << r.out;
  std::string log;
  EXPECT_EQ(RenderedPages(PrintJob("'" + dir_ + "/five.ps'"), &log), 3);
  EXPECT_EQ(RenderedPages(PrintJob("'" + dir_ + "/five.ps' --set bNup=0"), &log), 5);
}

// A watermark whose text carries PostScript and PJL special characters is
// drawn as outlines: the job renders without error and the page differs from
// the one printed without it. The watermark's screen pattern is laid out in
// device dots: on a turned sheet a coarse raster drops its turned dots, so
// the two-up sheet is looked at closer.
TEST_F(ZemraPrint, WatermarkIsVisibleOnThePage) {
  struct Case {
    const char* name;
    const char* layout;
    int sheets;
    int dpi;
  } cases[] = {{"one page a sheet", "", 5, 20}, {"two pages a sheet", " --set bNup=1 --set nNup=1", 3, 150}};
  // A printer without shared watermarks: the watermark is the one the
  // settings give (with a list, the sheet takes the list's watermark).
  ASSERT_EQ(Run("printer data set Office WMInfoCnt 0 --type dword").code, 0);
  for (const Case& c : cases) {
    const std::string doc = "'" + dir_ + "/five.ps'" + c.layout;
    const std::string plain = PrintJob(doc);
    const std::string marked = PrintJob(
        doc + " --set bWmk=1 --set 'WmkInfo.szWmkStr=DRAFT (x)\\\\ \\\"%' --set 'WmkInfo.szFontName=DejaVu Sans'"
              " --set WmkInfo.wSize=72 --set WmkInfo.nStyle=1 --set WmkInfo.bMultiStamp=0");
    std::string log;
    EXPECT_EQ(RenderedPages(marked, &log), c.sheets) << c.name;
    EXPECT_EQ(log.find("Error"), std::string::npos) << c.name << ": " << log;
    auto raster = [&](const std::string& job) {
      Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r" + std::to_string(c.dpi) +
                       " -dFirstPage=1 -dLastPage=1 -sOutputFile=- '" + job + "'");
      EXPECT_EQ(r.code, 0);
      return r.out;
    };
    const std::string a = raster(plain), b = raster(marked);
    ASSERT_EQ(a.size(), b.size()) << c.name;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    EXPECT_GT(differing, 200u) << c.name << ": the watermark left no mark on the page";
  }
}

}  // namespace

// The job carries the PJL job header and trailer of the sample command file:
// it starts with the universal exit language, every header line is an @PJL
// line, ENTER LANGUAGE comes just before the PostScript, and the trailer
// closes the job; a document name with a quote and a carriage return stays
// inside its value. Ghostscript still renders every page, and zemra job show
// prints the header as text.
TEST_F(ZemraPrint, JobCarriesPjlHeaderAndTrailer) {
  const std::string uel = "\x1B%-12345X";
  const std::string job = PrintJob("'" + dir_ + "/five.ps' --name 'Q\"4\r@PJL SET COPIES=99 report'");
  std::ifstream in(job, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(text.compare(0, uel.size(), uel), 0) << text.substr(0, 200);
  const size_t enter = text.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
  ASSERT_NE(enter, std::string::npos);
  EXPECT_EQ(text.compare(enter + 32, 4, "%!PS"), 0) << text.substr(enter, 80);
  const std::string header = text.substr(uel.size(), enter - uel.size());
  size_t lines = 0;
  for (size_t pos = 0; pos < header.size(); ++lines) {
    const size_t end = header.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << header;
    const std::string line = header.substr(pos, end - pos);
    EXPECT_EQ(line.compare(0, 4, "@PJL"), 0) << line;
    for (unsigned char c : line) EXPECT_GE(c, 0x20) << line;
    pos = end + 2;
  }
  EXPECT_GE(lines, 3u);
  EXPECT_NE(header.find("@PJL SET JOBNAME=\"Q4@PJL SET COPIES=99 report\"\r\n"), std::string::npos) << header;
  const std::string trailer = uel + "@PJL EOJ\r\n" + uel;
  ASSERT_GE(text.size(), trailer.size());
  EXPECT_EQ(text.compare(text.size() - trailer.size(), trailer.size(), trailer), 0) << text.substr(text.size() - 60);
  std::string log;
  EXPECT_EQ(RenderedPages(job, &log), 5);
  const std::string id = job.substr(job.rfind("/job") + 4, job.size() - job.rfind("/job") - 7);
  Result shown = Run("job show Office " + id);
  EXPECT_EQ(shown.code, 0) << shown.out;
  EXPECT_NE(shown.out.find("PJL header:\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("    @PJL ENTER LANGUAGE=POSTSCRIPT\n"), std::string::npos) << shown.out;
}

// The printer's host name goes into the header's HOSTNAME value without the
// characters that would end it; without one the command is left out.
TEST_F(ZemraPrint, HostNameFromThePrintersData) {
  auto header = [&](const std::string& job) {
    std::ifstream in(job, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(0, text.find("%!PS"));
  };
  EXPECT_EQ(header(PrintJob("'" + dir_ + "/five.ps'")).find("HOSTNAME"), std::string::npos);
  ASSERT_EQ(Run("printer data set Office Host 'ws\"-17\r@PJL EOJ'").code, 0);
  const std::string h = header(PrintJob("'" + dir_ + "/five.ps'"));
  EXPECT_NE(h.find("@PJL SET HOSTNAME=\"ws-17@PJL EOJ\"\r\n"), std::string::npos) << h;
}

// The job's settings choose the header's commands on the sample family:
// finishing, colour, copy protection and output method reach their PJL
// lines, the header stays well formed, the begin-setup commands reach the
// PostScript, and Ghostscript still renders the job.
TEST_F(ZemraPrint, SettingsReachThePjlHeader) {
  const struct {
    const char* name;
    const char* sets;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain", "", {"@PJL SET STAPLE=NONE", "@PJL SET PUNCH=OFF", "@PJL SET DUPLEX=OFF", "@PJL SET COPYPROTECT=OFF", "@PJL SET HOLD=OFF"}},
      {"finishing and grey", "--set bPunch=1 --set nPunchNum=4 --set nColorMode=1",
       {"@PJL SET PUNCH=2", "@PJL SET COLORMODE=GRAYSCALE"}},
      {"four pages a sheet", "--set bNup=1 --set nNup=2", {"@PJL SET NUP=4"}},
      {"copy protection", "--set bCopyProtect=1 --set bStamp=1 --set bSerialNo=1",
       {"@PJL SET COPYPROTECT=ON", "@PJL SET CPPATTERN=\"FIXED,SERIALNUMBER,OFF,OFF,OFF,OFF,OFF,OFF\""}},
      // The date and page number stamp as its dialog stores it: the printer
      // draws it where the header says.
      {"date and page number stamps",
       "--set DateTimePageNo.bDateTime=1 --set DateTimePageNo.nDT_PagetoPrint=2 --set DateTimePageNo.nDT_Color=6 "
       "--set DateTimePageNo.nDT_Position=9 --set DateTimePageNo.bPageNo=1 --set DateTimePageNo.nPN_StartPage=3 "
       "--set DateTimePageNo.nPN_StartNum=12 --set DateTimePageNo.bPN_PrintCoverCK=1 "
       "--set DateTimePageNo.nPN_PrintCover=2 --set DateTimePageNo.nPN_PrintNumColor=7 "
       "--set DateTimePageNo.nPN_PrintNumPos=2",
       {"@PJL SET DATETIME=ON", "@PJL SET DATETIMEPAGES=FIRST", "@PJL SET DATETIMEPOSITION=BOTTOMRIGHT",
        "@PJL SET DATETIMECOLOR=MAGENTA", "@PJL SET PAGENUMBER=BACKCOVER", "@PJL SET PAGENUMSTART=3",
        "@PJL SET PAGENUMFIRST=12", "@PJL SET PAGENUMPOSITION=TOP", "@PJL SET PAGENUMCOLOR=CYAN"}},
      {"page numbers on every page", "--set DateTimePageNo.bPageNo=1 --set DateTimePageNo.bPN_PrintCoverCK=0 "
       "--set DateTimePageNo.nPN_StartPage=99999 --set DateTimePageNo.nPN_StartNum=99999",
       {"@PJL SET DATETIME=OFF", "@PJL SET PAGENUMBER=NOTCOVER", "@PJL SET PAGENUMSTART=99999",
        "@PJL SET PAGENUMFIRST=99999"}},
      // Numbers no dialog stores (a damaged record) go as the first page,
      // never cut to the command's five digits.
      {"damaged page numbers", "--set DateTimePageNo.bPageNo=1 --set DateTimePageNo.nPN_StartPage=123456 "
       "--set DateTimePageNo.nPN_StartNum=-5",
       {"@PJL SET PAGENUMSTART=1", "@PJL SET PAGENUMFIRST=1"}},
  };
  for (const auto& c : cases) {
    const std::string job = PrintJob("'" + dir_ + "/five.ps' " + c.sets);
    std::ifstream in(job, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t enter = text.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
    ASSERT_NE(enter, std::string::npos) << c.name;
    const std::string header = text.substr(0, enter);
    // One UEL, at the start: no value opened a second one.
    EXPECT_EQ(header.find("\x1B", 1), std::string::npos) << c.name;
    for (const std::string& line : c.lines) EXPECT_NE(header.find("\n" + line + "\r\n"), std::string::npos) << c.name << ": " << line << "\n" << header;
    // The begin-setup commands follow the header, inside the PostScript.
    EXPECT_NE(text.find("%%BeginFeature: *JobOffset False\n", enter), std::string::npos) << c.name;
    if (c.sets[0] == 0) continue;
    std::string log;
    EXPECT_EQ(RenderedPages(job, &log), c.name == std::string("four pages a sheet") ? 2 : 5) << c.name << log;
  }
}

// The job's per-page list: one PERPAGE line per entry in the header, and the
// tab sheet printed on the tab paper of the list's tab settings while the
// other sheets keep the job's paper (Ghostscript measures each page).
TEST_F(ZemraPrint, PerPageListReachesTheHeaderAndTheSheets) {
  // The list lives under the printer's per-user key.
  Result r = Run("user set Office Probe 1 --type dword");
  ASSERT_EQ(r.code, 0) << r.out;
  const size_t from = r.out.find("HKEY_CURRENT_USER\\") + 18, to = r.out.find(':', from);
  ASSERT_NE(to, std::string::npos) << r.out;
  const std::string key = r.out.substr(from, to - from) + "\\InterSheetList1";
  // Two entries: a tab sheet (kind 1, tab flag) for page 2 from tray 1, and
  // pages 4-5 stapled, ending the list.
  auto entry = [](const std::u16string& pages, int kind, int tray, int staple, int last, int tab) {
    std::vector<unsigned char> e(574, 0);
    for (size_t i = 0; i < pages.size(); ++i) e[2 * i] = static_cast<unsigned char>(pages[i]);
    auto put32 = [&](size_t at, int v) { for (int i = 0; i < 4; ++i) e[at + i] = static_cast<unsigned char>(v >> (8 * i)); };
    put32(66, kind), put32(70, tray), put32(78, last), put32(82, tab);
    e[74] = static_cast<unsigned char>(staple), e[75] = static_cast<unsigned char>(staple >> 8);
    std::string hex;
    for (unsigned char b : e) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      hex += h;
    }
    return hex;
  };
  std::string tabs(72, '0');
  tabs.replace(0, 2, "09");   // A4 tab paper
  tabs.replace(32, 2, "05");  // five tabs per set
  for (const std::string& set : {std::string("ISPageListNum 2 --type dword"), "ISPageListData1 " + entry(u"2", 1, 257, 0, 0, 1) + " --type binary",
                                 "ISPageListData2 " + entry(u"4-5", 1, 0x7FFF, 261, 1, 0) + " --type binary",
                                 "TabSettingData " + tabs + " --type binary"}) {
    r = Run("user set '" + key + "' " + set);
    ASSERT_EQ(r.code, 0) << set << r.out;
  }
  auto headerOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t enter = text.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
    EXPECT_NE(enter, std::string::npos);
    return text.substr(0, enter);
  };
  // A job that does not use its list: no per-page lines, and the list's tab
  // paper is not the job's paper.
  std::string header = headerOf(PrintJob("'" + dir_ + "/five.ps'"));
  EXPECT_EQ(header.find("PERPAGE"), std::string::npos) << header;
  EXPECT_EQ(header.find("A4TAB"), std::string::npos) << header;
  const std::string job = PrintJob("'" + dir_ + "/five.ps' --set CoverMFP.bUsePerPageSet=1");
  header = headerOf(job);
  EXPECT_EQ(header.find("\x1B", 1), std::string::npos) << header;
  EXPECT_NE(header.find("\n@PJL SET PAPER=A4TAB\r\n"), std::string::npos) << header;
  for (const char* line : {"\n@PJL SET PERPAGE1=\"PRINT,LEFT,OFF,Tray 1,PAPER,NORMAL,NONE,OFF,TAB5,OFF,OFF,CONT,2\"\r\n",
                           "\n@PJL SET PERPAGE2=\"PRINT,LEFT,OFF,,PAPER,NORMAL,NONE,OFF,NONE,LEFT1POINT,OFF,END,4-5\"\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
  // Page sizes as Ghostscript lays the pages out, at 18 dpi: the tab sheet
  // on A4 tab paper (160 x 211 pixels), every other sheet on the job's paper
  // (US Letter for this printer, 153 x 198).
  r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r18 -sOutputFile='" + dir_ + "/p%d.pgm' '" + job + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (int page = 1; page <= 5; ++page) {
    std::ifstream pgm(dir_ + "/p" + std::to_string(page) + ".pgm", std::ios::binary);
    std::string magic, line;
    int width = 0, height = 0;
    std::getline(pgm, magic);
    while (pgm.peek() == '#') std::getline(pgm, line);
    pgm >> width >> height;
    EXPECT_EQ(magic, "P5") << page;
    EXPECT_EQ(width, page == 2 ? 160 : 153) << "page " << page;
    EXPECT_EQ(height, page == 2 ? 211 : 198) << "page " << page;
  }
}

// A per-page list made in the per-page settings dialog, its tab paper and
// tab text set in the dialogs that dialog opens, is stored by the sheet and
// printed as the user made it: the tab sheet on the A4 tab paper chosen with
// its caption on the tab chosen, every other sheet on the job's paper.
TEST_F(ZemraPrint, APerPageListMadeInTheDialogsPrints) {
  const std::string open = "sheet Office --set PerPageSetting=On --dialog PerPageSettingDlgProc";
  // A value the tab paper dialog refuses cancels it, and the command fails.
  Result r = Run(open + " --set 1109/1645=51");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Enter a top space from 0 to 50 mm."), std::string::npos) << r.out;
  r = Run(open +
          " --set '1109/1000=A4 Tab' --set 1109/1002=5 --set 1109/1645=10 --set 1109/1650=10 --set 1109/1654=2"
          " --set 1102=Press --set 1614=2 --set '1609=Tab Paper\tNot Used' --set 1610=Use --set 1146=AB"
          " --set 1676=3/5 --set 1620/1671=Bold --set 1620/1672=28"
          " --set 1102=Press --set 1614=4-5 --set '1609=Paper Source\tSame as Document' --set '1610=Tray 2'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"dialog 1109/1002=5\n", "dialog 1620/1671=Bold\n", "dialog 1539=4-5\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  const std::string job = PrintJob("'" + dir_ + "/five.ps' --set CoverMFP.bUsePerPageSet=1");
  const std::string text = Slurp(job);
  const std::string header = text.substr(0, text.find("@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"));
  for (const char* line : {"\n@PJL SET PAPER=A4TAB\r\n",
                           "\n@PJL SET PERPAGE1=\"PRINT,LEFT,OFF,,PAPER,NORMAL,NONE,OFF,TAB5,OFF,OFF,CONT,2\"\r\n",
                           "\n@PJL SET PERPAGE2=\"PRINT,LEFT,OFF,Tray 2,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,4-5\"\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
  // At 20 dpi: the job's Letter sheets are 170 x 220 pixels, the A4 tab
  // sheet (223 x 297 mm) 177 x 234. Its tab strip starts at 186 mm (146.5
  // pixels); five tabs between 10 mm spaces, 2 mm apart, are 53.8 mm long:
  // tab 3 spans 121.6 to 175.4 mm (rows 95.7 to 138.1).
  r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r20 -sOutputFile='" + dir_ + "/s%d.pgm' '" + job + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  for (int sheet = 1; sheet <= 5; ++sheet) {
    const std::string pgm = Slurp(dir_ + "/s" + std::to_string(sheet) + ".pgm");
    size_t at = pgm.find('\n') + 1;
    while (at < pgm.size() && pgm[at] == '#') at = pgm.find('\n', at) + 1;
    int width = 0, height = 0;
    std::sscanf(pgm.c_str() + at, "%d %d", &width, &height);
    EXPECT_EQ(width, sheet == 2 ? 177 : 170) << "sheet " << sheet;
    EXPECT_EQ(height, sheet == 2 ? 234 : 220) << "sheet " << sheet;
    if (sheet != 2 || pgm.size() < size_t(width) * height) continue;
    const size_t pixels = pgm.size() - size_t(width) * height;
    int inside = 0, outside = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 148; x < width; ++x) {
        if (static_cast<unsigned char>(pgm[pixels + size_t(y) * width + x]) >= 96) continue;
        if (y >= 96 && y <= 138) ++inside;
        else ++outside;
      }
    EXPECT_GT(inside, 10) << "no caption on tab 3";
    EXPECT_EQ(outside, 0) << "ink on the strip outside tab 3";
  }
}

namespace {

// A row of a per-page list as the settings model stores it: page list, kind,
// tab flag and caption, tab number, writing direction, alignments, face,
// style and size.
std::string TabRow(const std::u16string& pages, int kind, const std::u16string& caption, int tabNumber) {
  std::string row(574, '\0');
  auto put16 = [&](size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      row[at + 2 * i] = char(text[i] & 0xFF);
      row[at + 2 * i + 1] = char(text[i] >> 8);
    }
  };
  auto put32 = [&](size_t at, int v) {
    for (int i = 0; i < 4; ++i) row[at + size_t(i)] = char((unsigned(v) >> (8 * i)) & 0xFF);
  };
  put16(0, pages);
  put32(66, kind);
  put32(82, 1);
  put16(86, caption);
  put32(472, tabNumber);
  put32(476, 2);  // letters upright along the tab
  put32(480, 1);  // centred across the tab
  put32(484, 1);  // and along it
  put16(488, u"DejaVu Sans");
  put32(552, 1);   // bold
  put32(556, 28);  // points
  return row;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Letter tab paper: the strip is the 20 mm right of 195.9 mm, five tabs a
// set between 10 mm spaces above and below, 2 mm apart: each tab is 50.2 mm
// long, tab n starts at 10 mm + (n - 1) x 52.2 mm. At 20 dpi (170 x 220
// pixels a sheet) the strip is x 155..169 and tab n spans rows
// 8 + 41.1 (n - 1) .. 47 + 41.1 (n - 1).
constexpr int kStripLeft = 155;
int TabTop(int n) { return 8 + (n - 1) * 411 / 10; }
int TabBottom(int n) { return 47 + (n - 1) * 411 / 10; }

std::string TabSettings() {
  const int values[9] = {1, 2159, 2794, 1959, 5, 10, 10, 2, 0};
  std::string out(36, '\0');
  for (int v = 0; v < 9; ++v)
    for (int i = 0; i < 4; ++i) out[size_t(v) * 4 + size_t(i)] = char((unsigned(values[v]) >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

// The job's per-page list asks for tab paper: a caption on a page's own tab,
// a blank tab sheet before a page and one after the last. Each caption is
// written on its tab's white strip, the inserted sheets are blank apart from
// their caption, and the sheets come in order.
TEST_F(ZemraPrint, TabPagesCarryTheirCaptions) {
  for (int pages : {5, 6})
    std::ofstream(dir_ + "/black" + std::to_string(pages) + ".ps")
        << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
        << pages << " { 0 setgray 0 0 612 792 rectfill showpage } repeat\n";
  const std::string key = "'HKCU\\Software\\ORVENTA\\ORVENTA Sample Color PS\\Office\\InterSheetList2'";
  struct Row {
    std::u16string pages;
    int kind;
    std::u16string caption;
    int tabNumber;
  };
  // Sheet layouts: per sheet, whether the page's black fills it, which tab
  // (0 none) carries a caption, and its width in pixels (0: not looked at):
  // a tab sheet is on the letter tab paper (9 inches, 180 pixels) that the
  // sheet's paper command chooses.
  struct Sheet {
    bool black;
    int tab;
    int width;
  };
  struct Case {
    const char* name;
    const char* document;
    const char* settings;
    std::vector<Row> rows;
    std::vector<Sheet> sheets;
    bool pageReachesStrip;  // the page's black covers the strip (one page a sheet)
  } cases[] = {
      {"one page a sheet",
       "black5.ps",
       "",
       {{u"2", 1, u"AB", 2}, {u"3", 4, u"CD", 0}, {u"5", 0, u"EF", 5}},
       {{true, 0, 170}, {true, 2, 180}, {false, 3, 180}, {true, 0, 170}, {true, 0, 170}, {true, 0, 170}, {false, 5, 0}},
       true},
      {"two pages a sheet",
       "black6.ps",
       " --set bNup=1 --set nNup=1",
       // The sheets' paper commands count pages where the tab pages count
       // sheets: the row of page 6 asks the last sheet for tab paper, which
       // must not clear it before it is out.
       {{u"2", 1, u"AB", 2}, {u"3", 4, u"CD", 3}, {u"6", 0, u"EF", 5}},
       {{true, 0, 0}, {true, 2, 0}, {false, 3, 0}, {true, 0, 0}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run("user set " + key + " InterSheetListName Tabs").code, 0);
    ASSERT_EQ(Run("user set " + key + " TabSettingData " + Hex(TabSettings()) + " --type binary").code, 0);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const Row& r = c.rows[i];
      Result set = Run("user set " + key + " ISPageListData" + std::to_string(i + 1) + " " +
                       Hex(TabRow(r.pages, r.kind, r.caption, r.tabNumber)) + " --type binary");
      ASSERT_EQ(set.code, 0) << set.out;
    }
    ASSERT_EQ(Run("user set " + key + " ISPageListNum " + std::to_string(c.rows.size()) + " --type dword").code, 0);
    const std::string job = PrintJob("'" + dir_ + "/" + c.document + "' --set CoverMFP.bUsePerPageSet=1"
                                     " --set CoverMFP.nPerPageList=2" + std::string(c.settings));
    std::string log;
    ASSERT_EQ(RenderedPages(job, &log), int(c.sheets.size()));
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    Result r = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r20 -sOutputFile='" + dir_ +
                     "/sheet%d.pgm' '" + job + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      const Sheet& want = c.sheets[i];
      std::ifstream in(dir_ + "/sheet" + std::to_string(i + 1) + ".pgm", std::ios::binary);
      const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string where = "sheet " + std::to_string(i + 1);
      // The raster's width from its header ("P5", comments, width height).
      size_t at = pgm.find('\n') + 1;
      while (at < pgm.size() && pgm[at] == '#') at = pgm.find('\n', at) + 1;
      const int width = std::atoi(pgm.c_str() + at);
      if (want.width) {
        EXPECT_EQ(width, want.width) << where;
      }
      ASSERT_GE(width, 170) << where;
      ASSERT_GE(pgm.size(), size_t(width) * 220);
      const size_t header = pgm.size() - size_t(width) * 220;
      auto dark = [&](int x, int y) { return static_cast<unsigned char>(pgm[header + size_t(y) * width + x]) < 96; };
      // The page's own black (or the blank sheet's white) left of the strip,
      // in the top cell of a two-up sheet.
      EXPECT_EQ(dark(80, 55), want.black) << where;
      if (!want.tab) {
        // No tab drawing: the strip keeps the page's black.
        if (c.pageReachesStrip) {
          EXPECT_EQ(dark(160, 55), want.black) << where;
        }
        continue;
      }
      // The strip is white but for the caption, which lies in its tab.
      int inside = 0, outside = 0;
      for (int y = 2; y < 218; ++y)
        for (int x = kStripLeft + 1; x < 168; ++x) {
          if (!dark(x, y)) continue;
          if (y >= TabTop(want.tab) && y <= TabBottom(want.tab)) ++inside;
          else ++outside;
        }
      EXPECT_GT(inside, 10) << where << ": no caption on tab " << want.tab;
      EXPECT_EQ(outside, 0) << where << ": ink on the strip outside tab " << want.tab;
    }
  }
}

namespace {

// The copy count reaches the job as the PostScript driver writes it, with
// its collation; the same count from the settings key.
TEST_F(ZemraPrint, CopiesReachTheJob) {
  const struct {
    const char* args;
    int copies;
  } cases[] = {{"--copies 3", 3}, {"--set nCopies=4", 4}, {"--copies 2 --set bCollate=1", 2}};
  for (const auto& c : cases) {
    const std::string job = PrintJob("'" + dir_ + "/five.ps' " + c.args);
    const std::string text = Slurp(job);
    EXPECT_NE(text.find("<< /NumCopies " + std::to_string(c.copies) + " >> setpagedevice"), std::string::npos)
        << c.args;
    EXPECT_NE(text.find("%%BeginFeature: *Collate "), std::string::npos) << c.args;
    Header(job);
  }
  const std::string plain = Slurp(PrintJob("'" + dir_ + "/five.ps'"));
  EXPECT_EQ(plain.find("<< /NumCopies"), std::string::npos);
}

// Each --set value reaches the header as it was set, whatever the printer's
// own defaults say: the public fields the driver merges follow the settings.
TEST_F(ZemraPrint, SetValuesAreNotOverriddenByThePublicFields) {
  const struct {
    const char* printer;  // the printer's stored defaults first
    const char* set;
    const char* line;
  } cases[] = {
      {"", "nDuplex=2", "@PJL SET DUPLEX=ON"},
      {"nDuplex=2", "nDuplex=1", "@PJL SET DUPLEX=OFF"},
      {"", "nDefaultSource=258", "@PJL SET MEDIASOURCE=TRAY2"},
      {"", "nResoH=1200", "@PJL SET RESOLUTION=1200"},
      {"", "byResolution=1", "@PJL SET RESOLUTION=1200"},
  };
  for (const auto& c : cases) {
    if (*c.printer) {
      ASSERT_EQ(Run(std::string("printer settings Office --set ") + c.printer).code, 0);
    }
    const std::string header = Header(PrintJob("'" + dir_ + "/five.ps' --set " + c.set));
    EXPECT_NE(header.find(std::string("\n") + c.line + "\r\n"), std::string::npos) << c.set << "\n" << header;
    if (*c.printer) {
      ASSERT_EQ(Run("printer settings Office --set nDuplex=1").code, 0);
    }
  }
}

// Secure print goes to the device held, with the ID the user gave at the
// prompt (and the password enciphered, never in the clear); without an
// answer the prompt cancels the job and nothing is spooled.
TEST_F(ZemraPrint, SecurePrintIsHeldOrRefused) {
  const std::string doc = "'" + dir_ + "/five.ps'";
  Result r = Run("print Office " + doc + " --set nOutputMethod=3");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("cancelled"), std::string::npos) << r.out;
  EXPECT_NE(Run("job list Office").out.find("has no jobs"), std::string::npos);

  std::string header = Header(PrintJob(doc + " --set nOutputMethod=3 --secure-id 4711"));
  for (const char* line : {"@PJL SET HOLD=ON", "@PJL SET HOLDTYPE=PRIVATE", "@PJL SET SECUREID=\"4711\""})
    EXPECT_NE(header.find(std::string("\n") + line + "\r\n"), std::string::npos) << line << "\n" << header;

  // The printer's own default asks for it too; the password comes from
  // standard input.
  ASSERT_EQ(Run("printer settings Office --set nOutputMethod=3").code, 0);
  r = Shell("printf 'Secret-99\\n' | ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" + ZEMRA_PACKAGE_DIR +
            "' '" + ZEMRA_TOOLS_DIR + "/zemra' print Office " + doc + " --secure-id 4712 --password");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string id = r.out.substr(0, r.out.find('\n'));
  ASSERT_EQ(Run("job show Office " + id + " --raw > '" + dir_ + "/held.ps'").code, 0);
  header = Header(dir_ + "/held.ps");
  EXPECT_NE(header.find("\n@PJL SET HOLD=ON\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET SECUREID=\"4712\""), std::string::npos) << header;
  EXPECT_NE(header.find("SECUREPASSWORD=\""), std::string::npos) << header;
  EXPECT_EQ(Slurp(dir_ + "/held.ps").find("Secret-99"), std::string::npos);
  // Back to normal printing: the job is not held.
  ASSERT_EQ(Run("printer settings Office --set nOutputMethod=0").code, 0);
  EXPECT_NE(Header(PrintJob(doc)).find("\n@PJL SET HOLD=OFF\r\n"), std::string::npos);
}

// A document Ghostscript reads nothing of is refused with its message and
// never spooled; a file named like an option is read as the file it is; the
// job records its pages.
TEST_F(ZemraPrint, UnreadableDocumentsAreRefusedAndOptionLikeNamesAreFiles) {
  ASSERT_EQ(Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + dir_ + "/five.pdf' '" + dir_ +
                  "/five.ps'").code, 0);
  const std::string pdf = Slurp(dir_ + "/five.pdf");
  std::ofstream(dir_ + "/empty.pdf").close();
  std::ofstream(dir_ + "/cut.pdf", std::ios::binary) << pdf.substr(0, pdf.size() / 3);
  std::ofstream(dir_ + "/enc.pdf", std::ios::binary)
      << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
         "trailer<</Root 1 0 R/Encrypt<</Filter/Standard/V 9/R 9>>>>\n%%EOF\n";
  for (const char* bad : {"empty.pdf", "cut.pdf", "enc.pdf"}) {
    Result r = Run(std::string("print Office '") + dir_ + "/" + bad + "'");
    EXPECT_EQ(r.code, 1) << bad << ": " << r.out;
    EXPECT_NE(r.out.find("zemra print: "), std::string::npos) << bad;
  }
  EXPECT_NE(Run("job list Office").out.find("has no jobs"), std::string::npos);
  for (const char* name : {"-dash.pdf", "-dNOSAFER", "@args"}) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << pdf;
    Result r = Shell("cd '" + dir_ + "' && ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" + ZEMRA_PACKAGE_DIR +
                     "' '" + ZEMRA_TOOLS_DIR + "/zemra' print Office -- '" + name + "'");
    ASSERT_EQ(r.code, 0) << name << ": " << r.out;
    const std::string id = r.out.substr(0, r.out.find('\n'));
    const std::string job = dir_ + "/opt" + id + ".ps";
    ASSERT_EQ(Run("job show Office " + id + " --raw > '" + job + "'").code, 0);
    std::string log;
    EXPECT_EQ(RenderedPages(job, &log), 5) << name;
    // The black third page came through.
    const std::vector<int> greys = Greys(job, 3, 5, 5);
    ASSERT_EQ(greys.size(), 3u) << name;
    EXPECT_LT(greys[2], 64) << name;
  }
  Result list = Run("job list Office");
  EXPECT_NE(list.out.find(" 5      "), std::string::npos) << list.out;
}

// The document runs with a temporary folder of its own: it can neither
// create a file nor list or read one in the folder jobs share.
TEST_F(ZemraPrint, DocumentCannotReachTheFileSystem) {
  const std::string shared = dir_ + "/shared";
  std::filesystem::create_directories(shared);
  std::ofstream(shared + "/other.ps") << "secret of another job\n";
  std::ofstream(dir_ + "/probe.ps") << "%!PS\n"
      "{ (" << shared << "/planted) (w) file dup (x) writestring closefile } stopped pop\n"
      "/Helvetica findfont 20 scalefont setfont 50 700 moveto\n"
      "{ (" << shared << "/*) { (other) search { pop pop pop (LISTED) show } { pop } ifelse } 256 string"
         " filenameforall } stopped pop\n"
      "50 600 moveto { (" << shared << "/other.ps) (r) file 100 string readstring pop show } stopped pop\n"
      "showpage\n";
  Result r = Shell("TMPDIR='" + shared + "' ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" + ZEMRA_PACKAGE_DIR +
                   "' '" + ZEMRA_TOOLS_DIR + "/zemra' print Office '" + dir_ + "/probe.ps'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(shared + "/planted"));
  const std::string id = r.out.substr(0, r.out.find('\n'));
  const std::string job = dir_ + "/probe-job.ps";
  ASSERT_EQ(Run("job show Office " + id + " --raw > '" + job + "'").code, 0);
  const std::string text = Slurp(job);
  EXPECT_EQ(text.find("LISTED"), std::string::npos);
  EXPECT_EQ(text.find("secret of another"), std::string::npos);
  // Nothing of the run is left behind.
  size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(shared)) left += e.path().filename() != "other.ps";
  EXPECT_EQ(left, 0u);
}

// A page keeps its whole content on the sheet: a page larger than the paper
// is scaled down, a page turned the other way is turned, each centred; the
// sheet is the paper the job asks for. Each source page carries marks in its
// four corners, so its ink box is the page itself.
TEST_F(ZemraPrint, PagesOfOtherSizesFitTheSheet) {
  std::ofstream(dir_ + "/sizes.ps")
      << "%!PS\n/page { /h exch def /w exch def << /PageSize [w h] >> setpagedevice\n"
         "0 0 10 10 rectfill w 10 sub 0 10 10 rectfill 0 h 10 sub 10 10 rectfill w 10 sub h 10 sub 10 10 rectfill"
         " showpage } def\n595 842 page 842 595 page 842 1191 page 300 400 page\n";
  const std::string job = PrintJob("'" + dir_ + "/sizes.ps' --set nPaperSize=1");  // Letter
  const auto boxes = InkBoxes(job);
  ASSERT_EQ(boxes.size(), 4u);
  // Letter is 612 x 792 points. Each page's marks stay on the sheet and keep
  // the page's proportions (turned for the landscape page); the large pages
  // fill the sheet's printable height, the small one keeps about its size.
  const double aspect[4] = {595.0 / 842, 595.0 / 842, 842.0 / 1191, 300.0 / 400};
  for (size_t i = 0; i < 4; ++i) {
    const auto& b = boxes[i];
    EXPECT_GE(b[0], 0) << "page " << i + 1;
    EXPECT_GE(b[1], 0) << "page " << i + 1;
    EXPECT_LE(b[2], 612) << "page " << i + 1;
    EXPECT_LE(b[3], 792) << "page " << i + 1;
    EXPECT_NEAR((b[2] - b[0]) / (b[3] - b[1]), aspect[i], 0.01) << "page " << i + 1;
    if (i < 3) EXPECT_GT(b[3] - b[1], 740) << "page " << i + 1;
    else EXPECT_NEAR(b[3] - b[1], 400, 25) << "page " << i + 1;
  }
  const std::string text = Slurp(job);
  EXPECT_NE(text.find("<< /PageSize [612 792] >> setpagedevice"), std::string::npos);
}

// A fax printer is not printed on with the PostScript road.
TEST_F(ZemraPrint, FaxPrinterIsRefused) {
  ASSERT_EQ(Run("printer add Fax --driver 'ORVENTA Sample Fax'").code, 0) ;
  Result r = Run("print Fax '" + dir_ + "/five.ps'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("zemra fax"), std::string::npos) << r.out;
  EXPECT_NE(Run("job list Fax").out.find("has no jobs"), std::string::npos);
}

// A booklet on a model that leaves it to the driver: eight pages, each a
// grey of its own, come out on two sheets' four faces in booklet order, two
// to a face on the sheet turned a quarter (the right-hand page in the
// paper's top half); a poster spreads each page over four sheets, a quarter
// each, row by row from the top left.
TEST_F(ZemraPrint, BookletsAndPostersAreImposed) {
  std::ofstream(dir_ + "/eight.ps") << "%!PS\n1 1 8 {/n exch def n 10 div setgray 0 0 612 792 rectfill showpage} for\n";
  const std::string booklet = PrintJob("'" + dir_ + "/eight.ps' --set nDuplex=3");
  std::string log;
  ASSERT_EQ(RenderedPages(booklet, &log), 4) << log;
  const std::vector<int> top = Greys(booklet, 4, 5, 2.5), bottom = Greys(booklet, 4, 5, 7.5);
  ASSERT_EQ(top.size(), 4u);
  ASSERT_EQ(bottom.size(), 4u);
  const int right[4] = {1, 7, 3, 5}, left[4] = {8, 2, 6, 4};
  for (int f = 0; f < 4; ++f) {
    EXPECT_NEAR(top[size_t(f)], right[f] * 25.5, 8) << "face " << f + 1;
    EXPECT_NEAR(bottom[size_t(f)], left[f] * 25.5, 8) << "face " << f + 1;
  }
  EXPECT_NE(Header(booklet).find("\n@PJL SET DUPLEX=ON\r\n"), std::string::npos);

  std::ofstream(dir_ + "/quad.ps") << "%!PS\n0.1 setgray 0 396 306 396 rectfill 0.3 setgray 306 396 306 396 rectfill"
                                      " 0.5 setgray 0 0 306 396 rectfill 0.7 setgray 306 0 306 396 rectfill showpage\n"
                                      "0 setgray 0 0 612 792 rectfill showpage\n";
  const std::string poster = PrintJob("'" + dir_ + "/quad.ps' --set bNup=1 --set nNup=7");
  ASSERT_EQ(RenderedPages(poster, &log), 8) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  const std::vector<int> middle = Greys(poster, 8, 5, 5);
  ASSERT_EQ(middle.size(), 8u);
  const double quarter[4] = {0.1, 0.3, 0.5, 0.7};
  for (int t = 0; t < 4; ++t) EXPECT_NEAR(middle[size_t(t)], quarter[t] * 255, 8) << "tile " << t + 1;
  for (int t = 4; t < 8; ++t) EXPECT_LT(middle[size_t(t)], 8) << "tile " << t + 1;
  Result list = Run("job list Office");
  EXPECT_NE(list.out.find(" 8      "), std::string::npos) << list.out;
}

}  // namespace

namespace {

// Each staple, punch and pre-punched choice of the sample model reaches the
// job header as the command of its position code, in a header the PJL
// checker accepts; the printer's own default media is not pre-punched. Each
// job carries one choice of each list.
TEST_F(ZemraPrint, EveryFinishingChoiceReachesTheHeader) {
  const struct {
    const char* choices;  // the model's entries
    const char* sets;
    std::vector<std::string> lines;
  } cases[] = {
      {"StapleOff, PunchOff, PrePunchedOff on the automatic tray", "",
       {"@PJL SET STAPLE=NONE", "@PJL SET PUNCH=OFF", "@PJL SET PREPUNCHED=OFF"}},
      {"OneStapleLeftTop, TwoHolesLeft, PrePunchedOff on tray 2",
       "--set bStaple=1 --set nStapleMode=3 --set bPunch=1 --set nPunchNum=4 --set nDefaultSource=258",
       {"@PJL SET STAPLE=LEFT1POINT", "@PJL SET PUNCH=2", "@PJL SET PREPUNCHED=OFF"}},
      {"TwoStaplesLeft, FourHolesLeft, PrePunchedOn on the automatic tray",
       "--set bStaple=1 --set nStapleMode=5 --set bPunch=1 --set nPunchNum=10 --set PTInfoAuto.nPaperPrePunched=1",
       {"@PJL SET STAPLE=ANY2POINT", "@PJL SET PUNCH=4", "@PJL SET PREPUNCHED=ON"}},
      // Stapling and punching at the top go with binding at the top.
      {"TwoStaplesTop, TwoHolesTop, PrePunchedOn on tray 2",
       "--set bStaple=1 --set nStapleMode=7 --set bPunch=1 --set nPunchNum=6 --set nBinding=17 "
       "--set nDefaultSource=258 --set PTInfoEach[1].nPaperPrePunched=1",
       {"@PJL SET STAPLE=ANY2POINT", "@PJL SET PUNCH=2", "@PJL SET PREPUNCHED=ON"}},
  };
  for (const auto& c : cases) {
    const std::string header = Header(PrintJob("'" + dir_ + "/five.ps' --copies 2 " + c.sets));
    for (const std::string& line : c.lines)
      EXPECT_NE(header.find("\n" + line + "\r\n"), std::string::npos) << c.choices << ": " << line << "\n" << header;
  }
}

}  // namespace

namespace {

// The settings given are chosen on the printer's document sheet as a user
// chooses them: a combination its rules refuse, an option the model does not
// offer, or a resolution it has not, refuses the job with the pages' message
// (exit 1, nothing spooled); a change the rules make to a setting not given
// is taken, as a user takes it on the pages, and told.
TEST_F(ZemraPrint, SettingsTheSheetRefusesAreRefused) {
  const struct {
    const char* sets;
    const char* message;
  } refused[] = {
      {"--copies 2 --set bStaple=1 --set nStapleMode=3 --set nOutBin=258",
       "The upper tray cannot take stapled or punched documents."},
      // Punching moves the job from the upper tray the user asked for.
      {"--set nOutBin=258 --set bPunch=1 --set nPunchNum=4", "nOutBin=258 was changed to 259"},
      {"--set nDuplex=3 --set bNup=1 --set nNup=2", "4 pages per sheet cannot be used with booklet printing."},
      {"--copies 2 --set bStaple=1 --set nStapleMode=7", "Stapling or punching at the top does not suit binding"},
      {"--set bPunch=1 --set nPunchNum=2", "HolePunch_op offers no option of the value 2"},
      {"--set nDefaultSource=999", "InTray offers no option of the value 999"},
      {"--set nResoH=300", "the printer offers no resolution of 300 dpi (it offers 600, 1200)"},
  };
  for (const auto& c : refused) {
    Result r = Run("print Office '" + dir_ + "/five.ps' " + c.sets);
    EXPECT_EQ(r.code, 1) << c.sets << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.sets << "\n" << r.out;
  }
  EXPECT_NE(Run("job list Office").out.find("has no jobs"), std::string::npos);

  // Stapling sends the job to the finisher tray, as the pages tell.
  Result r = Run("print Office '" + dir_ + "/five.ps' --copies 2 --set bStaple=1 --set nStapleMode=3");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("The output tray will be set to the finisher tray."), std::string::npos) << r.out;
  const std::string id = r.out.substr(0, r.out.find('\n'));
  ASSERT_EQ(Run("job show Office " + id + " --raw > '" + dir_ + "/stapled.ps'").code, 0);
  const std::string header = Header(dir_ + "/stapled.ps");
  EXPECT_NE(header.find("\n@PJL SET OUTBIN=FINISHER\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("\n@PJL SET STAPLE=LEFT1POINT\r\n"), std::string::npos) << header;
}

// A stored watermark record (449 bytes) as hexadecimal text for zemra's
// binary values: key, title, text, font, size 72, red, turned 45 degrees.
std::string WatermarkRecordHex(const std::string& key, const std::string& title, const std::string& text) {
  std::string rec(449, '\0');
  rec.replace(0, key.size(), key);
  auto wide = [&](size_t at, const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) rec[at + 2 * i] = t[i];
  };
  wide(32, title);
  wide(96, text);
  wide(354, "DejaVu Sans");
  const unsigned char tail[] = {1, 0, 72, 0, 0xFF, 0, 0, 0, 45, 0};  // style, size, colour, angle
  for (size_t i = 0; i < sizeof tail; ++i) rec[418 + i] = char(tail[i]);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : rec) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Watermarks are listed and chosen by name: the printer's list, then the
// user's, in the order the sheet shows them; the one chosen (in any case) is
// the one drawn, told apart by how far its text reaches on the page; a name
// the printer does not have is refused with the names it has.
TEST_F(ZemraPrint, WatermarksAreChosenByName) {
  ASSERT_EQ(Run("print Office --watermarks").code, 0);
  ASSERT_EQ(Run("printer data set Office WMInfoCnt 2 --type dword").code, 0);
  ASSERT_EQ(Run("printer data set Office WaterMark1 " + WatermarkRecordHex("K1", "Confidential", "CONFIDENTIAL") +
                " --type binary").code, 0);
  ASSERT_EQ(Run("printer data set Office WaterMark2 " + WatermarkRecordHex("K2", "Draft", "DRAFT") + " --type binary")
                .code, 0);
  ASSERT_EQ(Run("user set Office WMInfoCnt 1 --type dword").code, 0);
  ASSERT_EQ(Run("user set Office WaterMark1 " + WatermarkRecordHex("", "Mine", "M") + " --type binary").code, 0);
  Result r = Run("print Office --watermarks");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Confidential\nDraft\nMine\n");

  // A dot in the corner and nothing else: the ink box reaches as far as the
  // watermark does.
  std::ofstream(dir_ + "/dot.ps") << "%!PS\n0 0 2 2 rectfill showpage\n";
  const std::string doc = "'" + dir_ + "/dot.ps'";
  double reach[4] = {};
  const char* names[] = {"", " --watermark mine", " --watermark DRAFT", " --watermark Confidential"};
  for (int i = 0; i < 4; ++i) {
    const auto boxes = InkBoxes(PrintJob(doc + names[i]));
    ASSERT_EQ(boxes.size(), 1u) << names[i];
    reach[i] = boxes[0][2];
  }
  EXPECT_LT(reach[0], 60) << "no watermark asked for: the dot, inside the printable margin";
  EXPECT_GT(reach[1], 250) << "the user's watermark is drawn in the middle of the page";
  EXPECT_GT(reach[2], reach[1] + 20) << "DRAFT reaches further than M";
  EXPECT_GT(reach[3], reach[2] + 20) << "CONFIDENTIAL reaches further than DRAFT";

  const std::string jobs = Run("job list Office").out;
  r = Run("print Office " + doc + " --watermark Secret");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("no watermark named 'Secret' (it has Confidential, Draft, Mine)"), std::string::npos) << r.out;
  EXPECT_EQ(Run("job list Office").out, jobs) << "nothing is spooled";
}

// A printer of the XPS driver prints through XPS as the Vista kit does: the
// spooled job is an XPS package that an XPS renderer draws, page for page,
// laid out by the job's settings (two pages a sheet: three sheets), with the
// job's values in its ticket (secure print with the id given at the prompt);
// a secure print nobody answers is refused, with nothing spooled.
TEST_F(ZemraPrint, XpsDriverPrintsThroughXps) {
  ASSERT_EQ(Run("printer add Vista --driver 'ORVENTA Sample Color PS XPS'").code, 0);
  auto print = [&](const std::string& args, const std::string& name) {
    Result r = Run("print Vista '" + dir_ + "/five.ps' " + args);
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string id = r.out.substr(0, r.out.find('\n'));
    const std::string path = dir_ + "/" + name + ".xps";
    EXPECT_EQ(Run("job show Vista " + id + " --raw > '" + path + "'").code, 0);
    return path;
  };
  // The pages an XPS renderer draws, and whether any of them is not blank.
  auto rendered = [&](const std::string& job) {
    Result r = Shell("unzip -tq '" + job + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string pngs = dir_ + "/png";
    std::filesystem::remove_all(pngs);
    std::filesystem::create_directory(pngs);
    r = Shell("cd '" + pngs + "' && xpstopng -r 10 '" + job + "' page");
    EXPECT_EQ(r.code, 0) << r.out;
    int pages = 0;
    for (const auto& e : std::filesystem::directory_iterator(pngs)) pages += e.path().extension() == ".png";
    return pages;
  };
  EXPECT_EQ(rendered(print("", "plain")), 5);
  EXPECT_EQ(rendered(print("--set bNup=1 --set nNup=1", "twoup")), 3);

  const std::string secure = print("--set nOutputMethod=3 --secure-id 4711", "secure");
  EXPECT_EQ(rendered(secure), 5);
  const Result ticket = Shell("unzip -p '" + secure + "' | tr -d '\\0'");
  EXPECT_NE(ticket.out.find("SecurePrint\""), std::string::npos) << ticket.out.substr(0, 4000);
  EXPECT_NE(ticket.out.find(">4711<"), std::string::npos) << ticket.out.substr(0, 4000);

  const std::string jobs = Run("job list Vista").out;
  Result r = Run("print Vista '" + dir_ + "/five.ps' --set nOutputMethod=3");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(Run("job list Vista").out, jobs) << "nothing is spooled";
}

}  // namespace
