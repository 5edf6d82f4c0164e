// zemra settings, run as a subprocess against a temporary store whose driver
// directory is the package folder.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The fax driver keeps its device settings in two printer-data chunks
// ("Private DevMode01" with the first 1,024 bytes, "Private DevMode02" with
// the other 228); its settings files carry the device option area found
// inside them, and an import writes it back there, keeping the rest.
class FaxSettingsCli : public SettingsCli {
 protected:
  using Bytes = std::vector<uint8_t>;
  static constexpr size_t kOptionArea = 132;                  // in the stored record
  static constexpr size_t kAddressMode = kOptionArea + 562;   // 2: manual address
  static constexpr size_t kAddress = kOptionArea + 564;       // UTF-16[64]

  Bytes Get(const std::string& value) {
    const Result r = Run("printer data get Fax '" + value + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    Bytes b;
    std::istringstream in(r.out);
    std::string hex;
    while (in >> hex) b.push_back(uint8_t(std::stoul(hex, nullptr, 16)));
    return b;
  }
  void Set(const std::string& value, const Bytes& b) {
    std::string hex;
    for (uint8_t v : b) {
      char two[4];
      std::snprintf(two, sizeof two, "%02x", v);
      hex += two;
    }
    ASSERT_EQ(Run("printer data set Fax '" + value + "' " + hex + " --type binary").code, 0);
  }
  static void PutAddress(Bytes* record, const std::string& address) {
    (*record)[kAddressMode] = 2;
    for (size_t i = 0; i < 128; ++i) (*record)[kAddress + i] = 0;
    for (size_t i = 0; i < address.size(); ++i) (*record)[kAddress + 2 * i] = uint8_t(address[i]);
  }
  std::string Text(const std::string& file) {
    std::ifstream in(dir_ + "/" + file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void SetUp() override {
    SettingsCli::SetUp();
    ASSERT_EQ(Run(std::string("printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")
                  .code,
              0);
  }
};

TEST_F(FaxSettingsCli, ExportAndImportUseTheStoredDeviceSettings) {
  Bytes first = Get("Private DevMode01");
  const Bytes second = Get("Private DevMode02");
  ASSERT_EQ(first.size(), 1024u);
  ASSERT_EQ(second.size(), 228u);
  PutAddress(&first, "192.0.2.55");
  Set("Private DevMode01", first);

  Result r = Run("settings export Fax '" + dir_ + "/fax.ini'");
  ASSERT_EQ(r.code, 0) << r.out;
  std::string text = Text("fax.ini");
  EXPECT_NE(text.find("CustomAcquisition=2\r\n"), std::string::npos);
  const std::string stored = "IPAddress=\"192.0.2.55\"";
  const size_t at = text.find(stored);
  ASSERT_NE(at, std::string::npos) << "the address stored in the device settings is exported";

  // The file's option area goes back into the stored record; the halftone
  // block before it and the chunk after it stay as they were.
  text.replace(at, stored.size(), "IPAddress=\"192.0.2.99\"");
  std::ofstream(dir_ + "/fax.ini", std::ios::binary) << text;
  r = Run("settings import Fax '" + dir_ + "/fax.ini'");
  ASSERT_EQ(r.code, 0) << r.out;
  Bytes expected = first;
  PutAddress(&expected, "192.0.2.99");
  EXPECT_EQ(Get("Private DevMode01"), expected);
  EXPECT_EQ(Get("Private DevMode02"), second);
  EXPECT_EQ(Run("printer data get Fax DevOption").code, 1) << "the PostScript drivers' value is not written";
}

TEST_F(FaxSettingsCli, DamagedDeviceSettingsFailTheExportAndImportWholly) {
  ASSERT_EQ(Run("settings export Fax '" + dir_ + "/good.ini'").code, 0);
  const Bytes first = Get("Private DevMode01");
  // A second chunk longer than the record has room for.
  Set("Private DevMode02", Bytes(300, 0x5a));
  Result r = Run("settings export Fax '" + dir_ + "/bad.ini'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("failed with 4"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/bad.ini"));
  r = Run("settings import Fax '" + dir_ + "/good.ini'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("failed with 5"), std::string::npos) << r.out;
  EXPECT_EQ(Get("Private DevMode01"), first) << "nothing stored is changed";
  EXPECT_EQ(Get("Private DevMode02"), Bytes(300, 0x5a));
}

}  // namespace
