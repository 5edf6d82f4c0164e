// Test support for the model data tests: a private temporary folder, texts
// compiled by wrbc into it, and raw files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "plat/types.h"

namespace modeltest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "modeldata_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::u16string Wide(const std::filesystem::path& p) {
  std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// Compiles text with wrbc into dir/name; fails the test when wrbc refuses it.
inline std::filesystem::path Compile(const TempDir& dir, const std::string& text, const std::string& name = "T.WRB") {
  std::filesystem::path in = dir.path() / (name + ".txt");
  std::filesystem::path out = dir.path() / name;
  std::ofstream(in, std::ios::binary) << text;
  std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << text;
  return out;
}

inline std::vector<BYTE> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::filesystem::path WriteAll(const TempDir& dir, const std::vector<BYTE>& bytes, const std::string& name = "RAW.WRB") {
  std::filesystem::path p = dir.path() / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

inline DWORD Get32(const std::vector<BYTE>& b, size_t at) {
  return DWORD(b[at]) | (DWORD(b[at + 1]) << 8) | (DWORD(b[at + 2]) << 16) | (DWORD(b[at + 3]) << 24);
}
inline void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Runs one test of this test program again as a program of another name (a
// hard link beside the program, a copy where links are refused), with
// ZEMRA_EXPECT_EXCEL_HOST=1 set, and expects it to pass: the library reads
// the host application from the running program's name.
inline void RerunTestAsProgram(const std::string& program, const std::string& test) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::string tmpl = (self.parent_path() / "host-program-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl, exe = dir / program;
  std::error_code ec;
  std::filesystem::create_hard_link(self, exe, ec);
  if (ec) std::filesystem::copy_file(self, exe, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string command = "ZEMRA_EXPECT_EXCEL_HOST=1 '" + exe.string() + "' --gtest_filter=" + test + " > '" +
                              (dir / "out.txt").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out(dir / "out.txt");
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace modeltest
