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
    std::string cmd = "ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" ZEMRA_PACKAGE_DIR "' '" ZEMRA_TOOLS_DIR
                      "/zemra' " + args + " 2>&1";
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
  ASSERT_EQ(Run("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
  // A printer whose DEVMODE carries no private settings yet: code 2 and the
  // model's text for it.
  Result r = Run("settings export Office '" + dir_ + "/out.ini'");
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

}  // namespace
