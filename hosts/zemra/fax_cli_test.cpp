// zemra printer add of the fax driver and zemra fax, run as a subprocess
// against a temporary store; the spooled job is read back with zemra pclxl.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "test_pdf.h"

namespace {

struct Result {
  int code;
  std::string out;
};

class FaxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-fax-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& args) {
    std::string cmd = "ZEMRA_STORE='" + dir_ + (std::string("/store.db' '") + ZEMRA_TOOLS_DIR + "/zemra' ") + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::string dir_;
};

TEST_F(FaxCli, AddFaxPrinterSendDocumentAndReadTheJob) {
  auto r = Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'"));
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("printer data get Fax 'Private DevMode02'");
  EXPECT_EQ(r.code, 0) << "the fax kit's device settings are stored: " << r.out;
  std::ofstream(dir_ + "/memo.txt") << "To: the front desk\n\nThe parcel arrived.\n";
  r = Run("fax Fax --to 5550100 '" + dir_ + "/memo.txt' --set nResoH=200 --set nResoV=100 --set nCopies=2");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("spooled job 1"), std::string::npos) << r.out;
  r = Run("job show Fax 1 --raw > '" + dir_ + "/job.pxl'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("pclxl dump '" + dir_ + "/job.pxl'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("BeginPage"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PageCopies=uint16 2"), std::string::npos) << r.out;

  // Refused: a setting the record does not have, a missing document.
  r = Run("fax Fax --to 5550100 '" + dir_ + "/memo.txt' --set nNoSuchKey=1");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("unknown setting"), std::string::npos) << r.out;
  r = Run("fax Fax --to 5550100 '" + dir_ + "/missing.pdf'");
  EXPECT_EQ(r.code, 1) << r.out;
}

// Settings the model does not offer are refused, naming what it offers, and
// nothing is spooled; an offered resolution reaches the job header, and an
// offered paper the page's layout.
TEST_F(FaxCli, SettingsTheModelDoesNotOfferAreRefused) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::ofstream(dir_ + "/memo.txt") << "Hello\n";
  const std::string memo = " '" + dir_ + "/memo.txt'";
  const struct {
    const char* set;
    const char* message;
  } refused[] = {
      {"--set nResoH=1234 --set nResoV=1234", "no resolution of 1234 x 1234 dpi (nResoH x nResoV: 200 x 100, 600 x 600)"},
      {"--set nResoH=200 --set nResoV=200", "no resolution of 200 x 200 dpi"},
      {"--set nResoV=100", "no resolution of 600 x 100 dpi"},
      {"--set nPaperSize=99", "no paper 99"},
      {"--set nCopies=1000", "1 to 999 copies"},
      {"--set nColorMode=3", "not a colour mode"},
      {"--set nOrientation=0", "not an orientation"},
  };
  for (const auto& c : refused) {
    Result r = Run("fax Fax --to 5550100" + memo + " " + c.set);
    EXPECT_EQ(r.code, 1) << c.set << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.set << ": " << r.out;
  }
  EXPECT_EQ(Run("job list Fax").out.find("memo.txt"), std::string::npos) << "nothing was spooled";
  Result ok = Run("fax Fax --to 5550100" + memo + " --set nResoH=200 --set nResoV=100 --set nPaperSize=5");
  ASSERT_EQ(ok.code, 0) << ok.out;
  Result job = Run("job show Fax 1 --raw");
  EXPECT_NE(job.out.find("@PJL SET FAXRESOLUTION=200"), std::string::npos) << job.out.substr(0, 800);
  // A paper chosen by its number is the page the job is laid out on, not
  // only its name: legal (14 inches) is 300 rows at 100 dpi longer than the
  // printer's letter, within the same margins.
  ASSERT_EQ(Run("fax Fax --to 5550100" + memo + " --set nResoH=200 --set nResoV=100").code, 0);
  for (const auto& [number, media, clip] : {std::tuple{1, "MediaSize=ubyte 1 ", "(0,0,1622,1362)"},
                                            std::tuple{2, "MediaSize=ubyte 0 ", "(0,0,1622,1062)"}}) {
    ASSERT_EQ(Run("job show Fax " + std::to_string(number) + " --raw > '" + dir_ + "/job.pxl'").code, 0);
    const std::string dump = Run("pclxl dump '" + dir_ + "/job.pxl'").out;
    EXPECT_NE(dump.find(media), std::string::npos) << number << ": " << dump.substr(0, 600);
    EXPECT_NE(dump.find("SetClipRectangle BoundingBox=sint16_box " + std::string(clip)), std::string::npos)
        << number << ": " << dump.substr(0, 1200);
  }
}

// A page of a PDF that Ghostscript cannot draw whole: the fax goes with
// every page, and the user is told which page drew with errors.
TEST_F(FaxCli, PagesDrawnWithErrorsAreNamed) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = "0 0 1 rg 100 100 300 300 re f";
  std::ofstream(dir_ + "/letter.pdf", std::ios::binary)
      << testpdf::Write({{good}, {"\x78\x9c\xde\xad\xbe\xef garbage", true}, {good}});
  Result r = Run("fax Fax --to 5550100 '" + dir_ + "/letter.pdf'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("zemra fax: warning: page 2 drew with errors: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("page 1 drew"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("spooled job 1"), std::string::npos) << r.out;
}

// What is no document is refused with a message, before anything is
// spooled: a picture, a folder, an empty file, a line no text has.
TEST_F(FaxCli, WhatIsNoDocumentIsRefused) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::filesystem::create_directory(dir_ + "/folder.txt");
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  };
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10";
  const Case cases[] = {
      {"picture.png", std::string(kPng, sizeof kPng - 1), "is not a document to fax"},
      {"program", "\x7f" "ELF\x02\x01\x01" + std::string(40, '\x01'), "is not a document to fax"},
      {"folder.txt", "", "is not a document to fax: it is not a file"},
      {"empty.txt", "", "has nothing to fax: it is empty"},
      {"blank.txt", " \r\n\t\n\f\n", "has nothing to fax: it is empty"},
      {"long-line.txt", "a line\n" + std::string(70000, 'x') + "\n", "has a line longer than 65536 characters (line 2)"},
  };
  for (const Case& c : cases) {
    if (std::string(c.file) != "folder.txt") std::ofstream(dir_ + "/" + c.file, std::ios::binary) << c.bytes;
    Result r = Run("fax Fax --to 5550100 '" + dir_ + "/" + c.file + "'");
    EXPECT_EQ(r.code, 1) << c.file << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.file << ": " << r.out;
  }
  Result jobs = Run("job list Fax");
  EXPECT_EQ(jobs.code, 0) << jobs.out;
  EXPECT_EQ(jobs.out.find("spooled"), std::string::npos) << jobs.out;
  for (const Case& c : cases) EXPECT_EQ(jobs.out.find(c.file), std::string::npos) << "nothing was spooled: " << jobs.out;
}

// With --cover the cover sheet is the job's first page: the dump shows two
// pages, the pictures of the drawn cover on the first, the document's
// rectangle on the second.
TEST_F(FaxCli, CoverSheetComesFirst) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::ofstream(dir_ + "/page.zpd") << "zpd 1\npage\nrect 10 10 300 60\n";
  std::ofstream(dir_ + "/cover.txt") << "subject=Delivery\ncomment=The parcel arrived.\nfrom=Front desk\n";
  auto r = Run("fax Fax --to 5550100 --cover '" + dir_ + "/cover.txt' '" + dir_ +
               "/page.zpd' --set nResoH=200 --set nResoV=100");
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(Run("job show Fax 1 --raw > '" + dir_ + "/job.pxl'").code, 0);
  r = Run("pclxl dump '" + dir_ + "/job.pxl'");
  ASSERT_EQ(r.code, 0) << r.out;
  const size_t first = r.out.find("BeginPage");
  ASSERT_NE(first, std::string::npos) << r.out;
  const size_t second = r.out.find("BeginPage", first + 1);
  ASSERT_NE(second, std::string::npos) << "two pages: " << r.out;
  EXPECT_EQ(r.out.find("BeginPage", second + 1), std::string::npos) << "no third page";
  const size_t image = r.out.find("BeginImage");
  EXPECT_GT(image, first);
  EXPECT_LT(image, second) << "the cover sheet's pictures are on the first page";
  EXPECT_EQ(r.out.find("BeginImage", second), std::string::npos) << "the document's page has none";
}

// A cover sheet's image that cannot be drawn is refused with the line that
// names it, nothing spooled; control characters in its texts are left out
// (a tab is a blank), so the page is the one of the clean texts.
TEST_F(FaxCli, CoverSheetTextsAndImageAreChecked) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::ofstream(dir_ + "/page.zpd") << "zpd 1\npage\nrect 10 10 300 60\n";
  std::ofstream(dir_ + "/logo.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
  std::ofstream(dir_ + "/png.bmp", std::ios::binary) << "\x89PNG\r\n\x1a\n";
  struct Case {
    const char* image;
    const char* message;
  } cases[] = {
      {"missing.bmp", "cover.txt:2: cannot read the cover sheet's image"},
      {"logo.png", "cover.txt:2: the cover sheet's image"},
      {"png.bmp", "is not a .bmp picture"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ + "/cover.txt") << "subject=Delivery\nimage=" << dir_ << "/" << c.image << "\n";
    Result r = Run("fax Fax --to 5550100 --cover '" + dir_ + "/cover.txt' '" + dir_ + "/page.zpd'");
    EXPECT_EQ(r.code, 1) << c.image << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.image << ": " << r.out;
  }
  EXPECT_EQ(Run("job list Fax").out.find("page.zpd"), std::string::npos) << "nothing was spooled";

  auto coverPage = [&](const std::string& subject, int job) {
    std::ofstream(dir_ + "/cover.txt") << "subject=" << subject << "\ncomment=Line one\n";
    Result r = Run("fax Fax --to 5550100 --cover '" + dir_ + "/cover.txt' '" + dir_ + "/page.zpd'");
    EXPECT_EQ(r.code, 0) << r.out;
    Run("job show Fax " + std::to_string(job) + " --raw > '" + dir_ + "/job.pxl'");
    const std::string dump = Run("pclxl dump '" + dir_ + "/job.pxl'").out;
    // The first page's operators, without their offsets in the job.
    std::istringstream lines(dump);
    std::string line, page;
    int pages = 0;
    while (std::getline(lines, line)) {
      const size_t op = line.find(' ');
      if (op == std::string::npos) continue;
      if (line.compare(op + 1, 9, "BeginPage") == 0) ++pages;
      if (pages == 1) page += line.substr(op + 1) + "\n";
    }
    return page;
  };
  const std::string clean = coverPage("Parcel delivery", 1);
  EXPECT_FALSE(clean.empty());
  EXPECT_EQ(coverPage("Par\x01" "cel\tdelivery\x7f", 2), clean);
}

// Recipients that cannot be dialled are refused before anything is spooled:
// the job never goes to some of its recipients only.
TEST_F(FaxCli, RefusesRecipientsItCannotDial) {
  ASSERT_EQ(Run((std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::ofstream(dir_ + "/memo.txt") << "Hello\n";
  const std::string memo = " '" + dir_ + "/memo.txt'";
  struct Case {
    const char* what;
    std::string to;
    int code;
    const char* message;
  } cases[] = {
      {"letters", "--to 55501OO", 1, "recipient 1 is not a fax number"},
      {"a lower-case pause", "--to 9p5550100", 1, "recipient 1 is not a fax number"},
      {"a plus", "--to +4930123456", 1, "recipient 1 is not a fax number"},
      {"no digit", "--to P-T", 1, "recipient 1 is not a fax number"},
      {"a blank", "--to '555 0100'", 1, "recipient 1 is not a fax number"},
      {"a number twice", "--to 5550100,030-1234,5550100", 1,
       "recipient 3 repeats recipient 1 (\"5550100\"): This fax number is already in the list of recipients."},
      {"200 digits", "--to " + std::string(200, '7'), 1, "recipient 1 is not a fax number"},
      {"39 digits, past the dialog's number edit", "--to " + std::string(39, '7'), 1,
       "recipient 1 is not a fax number (1 to 38"},
      {"a quote", "--to '555\"0100'", 1, "\\x22"},
      {"a line break", "--to \"$(printf '555\\n0100')\"", 1, "\\x0A"},
      {"the second of two", "--to 5550100,12a4", 1, "recipient 2 is not a fax number"},
      {"an empty list", "--to ''", 1, "recipient 1 is not a fax number"},
      {"an empty entry", "--to 5550100,", 1, "recipient 2 is not a fax number"},
      {"no --to: nobody answers the send-to dialog", "", 1,
       "the fax driver cancelled the job: the send-to dialog gave no recipients it can dial (nobody answered the "
       "send-to dialog: give the recipients with --to)"},
  };
  for (const Case& c : cases) {
    Result r = Run("fax Fax " + c.to + memo);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
  }
  Result jobs = Run("job list Fax");
  EXPECT_EQ(jobs.out.find("memo.txt"), std::string::npos) << "nothing was spooled: " << jobs.out;
  // Thirty-eight digits, the longest number the send-to dialog takes, and the
  // dialling characters: separators, a pause, tone dialling, '*' and '#'; each
  // goes to the job header as typed.
  const std::string numbers[] = {std::string(38, '5'), "030-1234", "9P0123456", "*31#5550100", "T5550100"};
  std::string to;
  for (const std::string& n : numbers) to += (to.empty() ? "" : ",") + n;
  Result ok = Run("fax Fax --to " + to + memo);
  ASSERT_EQ(ok.code, 0) << ok.out;
  // The refused jobs above may have taken job numbers.
  const size_t at = ok.out.find("spooled job ");
  ASSERT_NE(at, std::string::npos) << ok.out;
  const std::string id = ok.out.substr(at + 12, ok.out.find(' ', at + 12) - (at + 12));
  Result job = Run("job show Fax " + id + " --raw");
  for (const std::string& n : numbers)
    EXPECT_NE(job.out.find("=\"" + n + "\"\r\n"), std::string::npos) << n << "\n" << job.out.substr(0, 1200);
}

}  // namespace
