// zemra printer add of the fax driver and zemra fax, run as a subprocess
// against a temporary store; the spooled job is read back with zemra pclxl.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    std::string cmd = "ZEMRA_STORE='" + dir_ + "/store.db' '" ZEMRA_TOOLS_DIR "/zemra' " + args + " 2>&1";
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
  auto r = Run("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '" ZEMRA_PACKAGE_DIR "'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("printer data get Fax 'Private DevMode02'");
  EXPECT_EQ(r.code, 0) << "the fax kit's device settings are stored: " << r.out;
  std::ofstream(dir_ + "/memo.txt") << "To: the front desk\n\nThe parcel arrived.\n";
  r = Run("fax Fax '" + dir_ + "/memo.txt' --set nResoH=200 --set nResoV=200 --set nCopies=2");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("spooled job 1"), std::string::npos) << r.out;
  r = Run("job show Fax 1 --raw > '" + dir_ + "/job.pxl'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("pclxl dump '" + dir_ + "/job.pxl'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("BeginPage"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PageCopies=uint16 2"), std::string::npos) << r.out;

  // Refused: a setting the record does not have, a missing document.
  r = Run("fax Fax '" + dir_ + "/memo.txt' --set nNoSuchKey=1");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("unknown setting"), std::string::npos) << r.out;
  r = Run("fax Fax '" + dir_ + "/missing.pdf'");
  EXPECT_EQ(r.code, 1) << r.out;
}

}  // namespace
