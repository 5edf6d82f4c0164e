// wrbc as a program: bad input is refused with its line number, and no
// partial or changed output is left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct WrbcRun {
  int status;
  std::string err;
};

class WrbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wrbc_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  WrbcRun Compile(const std::string& text, const fs::path& out) {
    fs::path in = dir_ / "in.txt";
    std::ofstream(in, std::ios::binary) << text;
    fs::path errFile = dir_ / "err.txt";
    std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "' 2>'" + errFile.string() + "'";
    int rc = std::system(cmd.c_str());
    std::stringstream ss;
    ss << std::ifstream(errFile).rdbuf();
    return WrbcRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ss.str()};
  }

  size_t FilesIn() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir_)) n += e.path().filename() != "in.txt" && e.path().filename() != "err.txt";
    return n;
  }

  fs::path dir_;
};

TEST_F(WrbcTest, RefusesBadInputWithItsLineAndWritesNothing) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"", 1, "empty input"},
      {"file spreadsheet\n", 1, "unknown file kind"},
      {"file model\ntable A\n  entry k wide \"x\"\n", 2, "has no end"},
      {"file model\n\ntable A\n  entry k bogus 1\nend\n", 4, "unknown entry attribute"},
      {"file model\ntable A\n  entry k wide \"unterminated\nend\n", 3, "unterminated text"},
      {"file model\ntable A\n  entry k value 5\nend\n", 3, "nochain"},
      {"file model\ntable A record 20\n  entry k @16 u32 1 @18 u8 2\nend\n", 3, "fields overlap"},
      {"file model\ntable A record 20\n  entry k @18 u32 1\nend\n", 3, "outside the record"},
      {"file model\ntable A\n  entry k @16 u8 1\nend\n", 3, "outside the record"},
      {"file model\ntable A record 64 nohead\n  entry @0 str8[4] \"long\"\nend\n", 3, "does not fit"},
      {"file model\ntable A record 64 nohead\n  entry @0 u8 256\nend\n", 3, "out of range"},
      {"file model\ntable A\n  entry k ansi \"\xE2\x82\xAC \xE4\xB8\x80\"\nend\n", 3, "code page 1252"},
      {"file model\ntable A\n  default missing\n  entry k\nend\n", 3, "no entry 'missing'"},
      {"file model\ntable A\n  order #0 #1\n  entry k\nend\n", 3, "no entry #1"},
      {"file model\ntable A\n  order k l k\n  entry k\n  entry l\n  entry k\nend\n", 3, "key 'k' is not unique"},
      {"file model\ntable A\n  default k\n  entry k\n  entry k\nend\n", 3, "key 'k' is not unique"},
      {"file model\ntable ThisTableNameIsLongerThan31Chars\nend\n", 2, "1 to 31"},
      {"file model\ntable A\n  pair a b\nend\n", 3, "pairs option"},
      {"file command\ntable A\n  range 1 2 3\nend\n", 3, "no range"},
      {"file model\ntable A\n  range 1 2 3\n  extra @40 i32 1\nend\n", 4, "to the range record"},
      {"file model\ntable A\n  extra @0 i32 1 @2 u8 1\nend\n", 3, "fields overlap"},
      {"file model\ntable A\n  extra @0 rel32 4\nend\n", 3, "no rel32"},
      {"file constraint\nrule 1022 subject OnlyOne\nend\n", 2, "subject FEATURE OPTION"},
      {"file constraint\nrule 1022\n  cond A B near\nend\n", 3, "bad number"},
      {"file constraint\ncond A B eq\n", 2, "outside a rule"},
      {"file constraint\nrule 1022 subject ThisFeatureKeyIsMuchLongerThan31 x\nend\n", 2, "31 characters"},
  };
  for (const Case& c : cases) {
    fs::path out = dir_ / "OUT.WRB";
    WrbcRun r = Compile(c.text, out);
    EXPECT_EQ(r.status, 1) << c.text;
    std::string where = "in.txt:" + std::to_string(c.line) + ": error: ";
    EXPECT_NE(r.err.find(where), std::string::npos) << c.text << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.text << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.text;
    EXPECT_EQ(FilesIn(), 0u) << "temporary file left behind for:\n" << c.text;
  }
}

TEST_F(WrbcTest, FailedRunKeepsThePreviousOutput) {
  fs::path out = dir_ / "OUT.WRB";
  ASSERT_EQ(Compile("file model\ntable Version\n  entry Ver_Basic wide \"6\"\nend\n", out).status, 0);
  auto before = fs::file_size(out);
  WrbcRun r = Compile("file model\ntable Version\n  entry Ver_Basic wide 6 bogus\nend\n", out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fs::file_size(out), before);
  EXPECT_EQ(FilesIn(), 1u);
}

TEST_F(WrbcTest, OutputInAMissingFolderFailsCleanly) {
  WrbcRun r = Compile("file model\n", dir_ / "no" / "such" / "OUT.WRB");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

}  // namespace

namespace {

uint32_t Dword(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b.at(at + k));
  return v;
}

}  // namespace

// rel32 points into the entry's own record.
TEST_F(WrbcTest, OffsetFieldsPointAtTheirData) {
  const fs::path out = dir_ / "OUT.WRB";
  ASSERT_EQ(Compile("file model\ntable A record 24 nohead\n  entry @0 rel32 8 @4 rel32 12 @8 u32 7 @12 str16[3] \"Hi\"\nend\n", out).status, 0);
  std::stringstream ss;
  ss << std::ifstream(out, std::ios::binary).rdbuf();
  const std::string b = ss.str();
  const uint32_t entry = Dword(b, 8 + 32);  // first entry of the first table
  EXPECT_EQ(Dword(b, entry), entry + 8);
  EXPECT_EQ(Dword(b, Dword(b, entry)), 7u);
  const uint32_t text = Dword(b, entry + 4);
  EXPECT_EQ(text, entry + 12);
  ASSERT_LT(text + 6, b.size());
  EXPECT_EQ(b.substr(text, 6), std::string("H\0i\0\0\0", 6));
}

TEST_F(WrbcTest, ExtraRecordSitsBehindTheTableInformation) {
  const fs::path out = dir_ / "OUT.WRB";
  ASSERT_EQ(Compile("file model\ntable A\n  extra @0 i32 -5 @4 u32 7\n  extra @8 hex 0102\n  entry k\nend\n"
                    "table B\n  range 1 9 2\n  extra @24 i32 101 @48 u32 8\nend\n", out).status, 0);
  std::stringstream ss;
  ss << std::ifstream(out, std::ios::binary).rdbuf();
  const std::string b = ss.str();
  const size_t table = 8;
  EXPECT_EQ(Dword(b, table + 64), uint32_t(-5));
  EXPECT_EQ(Dword(b, table + 68), 7u);
  EXPECT_EQ(b.substr(table + 72, 2), std::string("\x01\x02", 2));
  // The display-order array follows the record (12 bytes, padded to 4).
  EXPECT_EQ(Dword(b, table + 60), table + 76);
  EXPECT_EQ(Dword(b, table + 76), Dword(b, table + 32));
  // With a range record the extra fields fill the rest of the record.
  const size_t second = Dword(b, table + 48);
  EXPECT_EQ(Dword(b, second + 64 + 24), 101u);
  EXPECT_EQ(Dword(b, second + 64 + 36), 1u);
  EXPECT_EQ(Dword(b, second + 64 + 40), 9u);
  EXPECT_EQ(Dword(b, second + 64 + 48), 8u);
}
