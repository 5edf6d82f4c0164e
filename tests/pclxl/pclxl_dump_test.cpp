// zemra pclxl dump, run as a program on job files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Result {
  int status;
  std::string out;
};

Result RunDump(const std::string& bytes) {
  char path[] = "/tmp/pclxl_dump_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::string cmd = std::string(ZEMRA_TOOLS_DIR) + "/zemra pclxl dump " + path + " 2>&1";
  Result r{};
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
  r.status = WEXITSTATUS(pclose(p));
  unlink(path);
  return r;
}

TEST(ZemraPclxlDump, ListsAJobAfterItsJobLanguage) {
  std::string job = "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;1\n";
  job += std::string("\xc0\x00\xf8\x86\xd1\x58\x02\x58\x02\xf8\x89\x41", 12);  // BeginSession
  job += std::string("\x42", 1);                                                // EndSession
  job += "\x1b%-12345X@PJL EOJ\r\n";
  Result r = RunDump(job);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("BeginSession Measure=ubyte 0 UnitsPerMeasure=uint16_xy (600,600)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("EndSession"), std::string::npos) << r.out;
}

TEST(ZemraPclxlDump, ReportsProblems) {
  Result missing = RunDump(std::string(") HP-PCL XL;2;1\n\x7a", 17));
  EXPECT_NE(missing.out.find("outside an open data source"), std::string::npos) << missing.out;
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("missing PenWidth"), std::string::npos) << missing.out;
  Result broken = RunDump(std::string(") HP-PCL XL;2;1\n\xc1\x01", 18));
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("truncated"), std::string::npos) << broken.out;
  Result none = RunDump("no stream here");
  EXPECT_EQ(none.status, 1);
}

}  // namespace
