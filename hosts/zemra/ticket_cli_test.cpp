// zemra ticket caps, run as a subprocess against a temporary store whose
// driver directory is the package folder: the document it prints is judged
// by xmllint and the structural checker.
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

class TicketCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-ticket-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  Result Zemra(const std::string& args) {
    return Run("ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" ZEMRA_PACKAGE_DIR "' '" ZEMRA_TOOLS_DIR
               "/zemra' " + args + " 2>&1");
  }
  std::string dir_;
};

TEST_F(TicketCli, CapsPrintsAJudgedDocument) {
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
  Result r = Zemra("ticket caps Office");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string file = dir_ + "/caps.xml";
  std::ofstream(file) << r.out;
  Result lint = Run("xmllint --noout --nonet '" + file + "' 2>&1");
  EXPECT_EQ(lint.code, 0) << lint.out;
  Result check = Run(ZEMRA_PYTHON " " ZEMRA_PTPROV_TESTDATA "/check_ticket.py '" + file +
                     "' http://schemas.orventa.com/windows/printing/printschema/Devmode 2>&1");
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(r.out.find("ns0000:PageQZdmPaperSize"), std::string::npos);

  EXPECT_EQ(Zemra("ticket caps Nobody").code, 1);
  EXPECT_EQ(Zemra("ticket").code, 2);
  EXPECT_EQ(Zemra("ticket caps").code, 2);
}

}  // namespace
