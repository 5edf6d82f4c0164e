// zemra printer settings and the settings files of a freshly added printer,
// run as a subprocess against a temporary store.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
  int code;
  std::string out;
};

class PrinterSettingsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(Run("printer add Office").code, 0);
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
  std::string Show() {
    Result r = Run("printer settings Office --show");
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }
  std::string dir_;
};

TEST_F(PrinterSettingsCli, SetsAndShowsByTheModelsKeys) {
  std::string before = Show();
  EXPECT_NE(before.find("nCopies=1\n"), std::string::npos) << before;
  Result r = Run("printer settings Office --set nCopies=3 --set nOrientation=2 --show");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("stored 2 settings"), std::string::npos) << r.out;
  const std::string after = Show();
  EXPECT_NE(after.find("nCopies=3\n"), std::string::npos) << after;
  EXPECT_NE(after.find("nOrientation=2\n"), std::string::npos) << after;
}

TEST_F(PrinterSettingsCli, RefusesUnknownKeysAndValuesAndStoresNothing) {
  const std::string before = Show();
  struct Case {
    const char* name;
    const char* args;
    const char* message;
  } cases[] = {
      {"unknown key", "--set nCopies=2 --set nNoSuchSetting=1", "unknown setting \"nNoSuchSetting\""},
      {"not a number", "--set nCopies=two", "is not a whole number"},
      {"out of range", "--set nOrientation=7", "is not a value this setting takes"},
      {"type range", "--set nOrientation=300", "is not a value this setting takes"},
      {"switch", "--set bCollate=5", "is not a value this setting takes"},
      {"no value", "--set nCopies", "--set needs KEY=VALUE"},
  };
  for (const auto& c : cases) {
    Result r = Run(std::string("printer settings Office ") + c.args);
    EXPECT_EQ(r.code, 1) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
  }
  EXPECT_EQ(Show(), before);
  EXPECT_EQ(Run("printer settings").code, 2);
  EXPECT_EQ(Run("printer settings Nobody --show").code, 1);
}

// Neither a password given on the command line nor one in a settings file
// reaches the printer's settings: the store never holds it in the clear.
TEST_F(PrinterSettingsCli, PasswordsNeverReachThePrintersSettings) {
  const std::string before = Show();
  for (const char* key : {"szQZUserKey", "szQZSectionKey"}) {
    Result r = Run(std::string("printer settings Office --set nCopies=2 --set ") + key + "=hunter2");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(std::string(key) + " is a password"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Show(), before);

  const std::string file = dir_ + "/keys.ini";
  ASSERT_EQ(Run("settings export Office '" + file + "'").code, 0);
  std::string text;
  {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  for (auto [key, value] : {std::pair{"szQZUserKey=", "hunter2"}, std::pair{"szQZSectionKey=", "s3cret"}}) {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find_first_of("\r\n", at);
    text.replace(at, end - at, std::string(key) + "\"" + value + "\"");
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  Result r = Run("settings import Office '" + file + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string shown = Show();
  EXPECT_NE(shown.find("szQZUserKey=\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("szQZSectionKey=\n"), std::string::npos) << shown;
  for (const char* part : {"/store.db", "/store.db-wal"}) {
    std::ifstream f(dir_ + part, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str().find("hunter2"), std::string::npos) << part;
    EXPECT_EQ(ss.str().find("s3cret"), std::string::npos) << part;
  }
}

TEST_F(PrinterSettingsCli, AFreshPrintersSettingsExportAndImport) {
  const std::string file = dir_ + "/office.ini";
  Result r = Run("settings export Office '" + file + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // Python's configparser reads it.
  const std::string py = std::string(ZEMRA_PYTHON) +
                         " -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None);"
                         " c.read(sys.argv[1], encoding='utf-8-sig'); print(c['OEMDEV']['nCopies'])\" '" + file + "'";
  FILE* p = popen(py.c_str(), "r");
  char buf[64] = {};
  const size_t n = p ? fread(buf, 1, sizeof buf - 1, p) : 0;
  ASSERT_EQ(p ? pclose(p) : -1, 0);
  EXPECT_EQ(std::string(buf, n), "1\n");
  // A changed setting travels through the file and back.
  ASSERT_EQ(Run("printer settings Office --set nCopies=5").code, 0);
  const std::string changed = dir_ + "/changed.ini";
  ASSERT_EQ(Run("settings export Office '" + changed + "'").code, 0);
  ASSERT_EQ(Run("settings import Office '" + file + "'").code, 0);
  EXPECT_NE(Show().find("nCopies=1\n"), std::string::npos);
  ASSERT_EQ(Run("settings import Office '" + changed + "'").code, 0);
  EXPECT_NE(Show().find("nCopies=5\n"), std::string::npos);
  const std::string again = dir_ + "/again.ini";
  ASSERT_EQ(Run("settings export Office '" + again + "'").code, 0);
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(read(changed), read(again));
}

}  // namespace
