// zemra settings, run as a subprocess against a temporary store whose driver
// directory is the package folder.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct Result {
  int code;
  std::string out;
};

class SettingsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& args) {
    std::string cmd = "ZEMRA_STORE='" + dir_ + (std::string("/store.db' ZEMRA_DRIVER_DIR='") + ZEMRA_PACKAGE_DIR + "' '" + ZEMRA_TOOLS_DIR + "/zemra' ") + args + " 2>&1";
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

TEST_F(SettingsCli, ReportsTheResultCodeAndItsText) {
  ASSERT_EQ(Run((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  // A fresh printer has its driver's default settings.
  Result r = Run("settings export Office '" + dir_ + "/fresh.ini'");
  EXPECT_EQ(r.code, 0) << r.out;
  // A printer whose driver keeps no private settings (its driver directory
  // lacks the driver's files): code 2 and the model's text for it.
  ASSERT_EQ(Run("printer add Bare --driver 'Bare PS' --driver-dir '" + dir_ + "'").code, 0);
  r = Run("settings export Bare '" + dir_ + "/out.ini'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("failed with 2: The printer's settings could not be read."), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.ini"));
  r = Run("settings import Office '" + dir_ + "/missing.ini'");
  EXPECT_EQ(r.code, 1);
  r = Run("settings export Nobody '" + dir_ + "/out.ini'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("no printer"), std::string::npos) << r.out;
  for (const char* bad : {"settings", "settings export Office", "settings copy Office x.ini"})
    EXPECT_EQ(Run(bad).code, 2) << bad;
}

// A name or path that the exports could only take cut, or with "?" for a
// character the ANSI code page lacks, is refused before anything is called.
TEST_F(SettingsCli, RefusesNamesTheExportsCannotTakeWhole) {
  ASSERT_EQ(Run((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string longPath = dir_ + "/" + std::string(261 - dir_.size() - 1 - 4, 'p') + ".ini";
  ASSERT_EQ(longPath.size(), 261u);
  struct Case {
    const char* what;
    std::string args, message;
  } cases[] = {
      {"outside the code page", "export Office '" + dir_ + "/\u65e5\u672c.ini'",
       "holds characters that the ANSI code page (1252) cannot represent"},
      {"printer outside the code page", "import '\u65e5\u672c' '" + dir_ + "/in.ini'", "printer name holds characters"},
      {"path longer than 260 characters", "export Office '" + longPath + "'", "longer than 260 characters"},
      {"not UTF-8", "export Office '" + dir_ + "/\xff.ini'", "not UTF-8 text"},
  };
  for (const Case& c : cases) {
    const Result r = Run("settings " + c.args);
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find("failed with"), std::string::npos) << c.what << ": " << r.out;
  }
  // Nothing was written under a substituted or cut name.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().extension(), ".ini") << e.path();
  // Characters of the code page pass.
  const Result r = Run("settings export Office '" + dir_ + "/caf\u00e9.ini'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/caf\u00e9.ini"));
}

}  // namespace
