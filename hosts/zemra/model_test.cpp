// zemra model dump: compile -> dump -> compile gives the same bytes, for the
// sample family and for a file with every table kind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exercises the dump command from outside, by running the zemra and wrbc programs through the
// shell and looking at exit codes and files. Compile writes source text and has wrbc build it, and
// RoundTrip takes a compiled file through a dump and another compile. Comparison is on bytes, not
// on text, since a dump may spell a record differently from its source. The files a test makes lie
// in a directory named after the process id, which SetUp creates and TearDown deletes.
std::vector<char> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// system returns a wait status, not the exit code, so the code has to be taken out of it. A shell
// that did not exit normally gives -1, which no test here expects.
int Shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class ModelDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zemra_model_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Dumps file, compiles the dump and compares the bytes.
  void RoundTrip(const fs::path& file) {
    std::string base = file.filename().string();
    fs::path text = dir_ / (base + ".txt");
    fs::path again = dir_ / base;  // same name: the kind follows from it
    // A failed ASSERT leaves only RoundTrip, so the calling test goes on with its next file. The
    // quotes let a path contain blanks.
    ASSERT_EQ(Shell(std::string(ZEMRA_TOOLS_DIR) + "/zemra model dump '" + file.string() + "' > '" + text.string() + "'"), 0) << base;
    ASSERT_EQ(Shell(std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + text.string() + "' '" + again.string() + "'"), 0) << base;
    EXPECT_EQ(Bytes(file), Bytes(again)) << base << " differs after dump and compile";
  }

  fs::path Compile(const std::string& src, const std::string& name) {
    fs::path in = dir_ / ("src_" + name + ".txt");
    fs::path out = dir_ / ("src_" + name);
    // The temporary stream is closed at the end of this statement, so the source is complete on
    // disk before wrbc reads it.
    std::ofstream(in, std::ios::binary) << src;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
    // path.
    EXPECT_EQ(Shell(std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "'"), 0);
    return out;
  }

  fs::path dir_;
};

TEST_F(ModelDumpTest, SampleFamilyRoundTrips) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
    if (e.path().extension() != ".WRB") continue;
    RoundTrip(e.path());
    ++files;
  }
  // Without the count an empty directory would pass. A sample file added or removed needs a new
  // number here.
  EXPECT_EQ(files, 12);
}

TEST_F(ModelDumpTest, EveryTableKindRoundTrips) {
  // The raw string hands the backslashes to wrbc as written; the ordinary literals further down
  // have to double them.
  const char* model = R"(file model
header 77
table Version
  entry Ver_Basic wide "6" ansi "six \"quoted\" back\\slash \u{20AC}\x81"
  entry - wide "no key \u{1F600} \u{D800}"
  entry "key with blank" wide ""
  entry "#3" wide "x"
end
table Copies
  range -1 9999 1
end
table Resolution record 148 nochain
  default Reso600
  order Reso1200 Reso600
  entry Reso600 value 600 wide "600 dpi" @16 str8[128] "600x600" @144 u32 7
  entry Reso1200 value 4294967295 wide "1200 dpi" @20 i32 -5 @30 hex 01
end
table Watermark record 80 nohead
  entry @0 str8[32] "WM_None" @32 i32 -1 @36 str16[16] "None"
  entry @0 str8[32] "WM_Copy" @76 hex 0A0B0C0D
  entry
end
table FeatureSetting pairs
  pair Staple Enable
  pair "with blank" ""
end
table Empty
end
table Limit
  range 1 99 1
  extra @24 i32 101 @48 i32 106 @52 i32 2 @56 hex 3031 @58 u16 0 @60 i32 0
  entry k wide "x"
end
table LimitSmall
  range 1 2 1
  extra @24 i32 0
end
table TextLimit
  extra @0 i32 -7 @36 i32 -2147483648 @64 str16[4] "ab" @72 i32 0
end
)";
  RoundTrip(Compile(model, "X_D.WRB"));
  RoundTrip(Compile("file command\ntable PJL\n  entry UEL ansi \"\\x1B%-12345X\"\n  entry Line ansi \"@PJL\\n\"\nend\n", "X_M.WRB"));
  RoundTrip(Compile("file command\ntable PJL_Encryption pairs\n  pair EncKeyID 7\n  pair \"with blank\" \"\"\nend\ntable P2 pairs\nend\n"
                    "table Sec sections\n  section S\n    command C \"x\"\nend\n",
                    "Y_M.WRB"));
  RoundTrip(Compile("file constraint\nversion Ver_Cst \"5\"\nrule 1022 subject \"\" x target \"a b\" \"\"\n"
                    "  cond A \"\" ge2\n  cond B 1 77\n  program 0 1 or 5 end\n  action 1028 -3\nend\nrule 0\nend\n",
                    "X_C.WRB"));
}

// A large file: tables of many entries with a display order and a default
// that refer to entries far apart, and records with long runs of text bytes
// that end in no terminator. The dump is read back to the same bytes.
TEST_F(ModelDumpTest, LargeFileRoundTrips) {
  constexpr int kEntries = 20000;
  // Keys run from K100000 to K119999 and are unique, so the dump can refer to entries by name. The
  // default is K110000, in the middle, and the order runs backwards.
  auto key = [](int i) { return "K" + std::to_string(100000 + i); };
  std::string text = "file model\ntable Options record 148 nochain\n  default " + key(kEntries / 2) + "\n  order";
  for (int i = kEntries - 1; i >= 0; --i) text += " " + key(i);
  text += "\n";
  for (int i = 0; i < kEntries; ++i)
    text += "  entry " + key(i) + " value " + std::to_string(i) + " wide \"Option " + std::to_string(i) + "\" @16 str8[128] \"T" +
            std::to_string(i) + "\"\n";
  text += "end\ntable Chain\n";
  for (int i = 0; i < kEntries; ++i) text += "  entry " + key(i) + " wide \"" + std::to_string(i) + "\"\n";
  text += "end\ntable Runs record 4096 nohead\n";
  for (int i = 0; i < 4; ++i) {
    text += "  entry @0 hex ";
    // Both kinds of run are 4000 bytes long: 4000 times 41, or 2000 times 41 00. The 01 after them
    // is no terminator, so neither text form fits and the dump has to fall back to dwords.
    for (int k = 0; k < (i % 2 ? 4000 : 2000); ++k) text += i % 2 ? "41" : "4100";
    text += "01\n";
  }
  text += "end\n";
  RoundTrip(Compile(text, "BIG_D.WRB"));
}

// Code 2 stands for wrong arguments and 1 for a file that cannot be read. The unknown kind is
// refused before the file is opened, so x_D.WRB need not exist.
TEST_F(ModelDumpTest, RefusesBadArguments) {
  std::string z = std::string(ZEMRA_TOOLS_DIR) + "/zemra model ";
  EXPECT_EQ(Shell(z + "2>/dev/null"), 2);
  EXPECT_EQ(Shell(z + "dump 2>/dev/null"), 2);
  EXPECT_EQ(Shell(z + "dump --kind sheet x_D.WRB 2>/dev/null"), 2);
  EXPECT_EQ(Shell(z + "dump '" + (dir_ / "none.WRB").string() + "' 2>/dev/null"), 1);
}

}  // namespace
