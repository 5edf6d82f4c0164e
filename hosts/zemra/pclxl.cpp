// zemra pclxl: reads PCL XL jobs.
//   zemra pclxl dump <job.pxl>    lists the stream's operators, one a line,
//                                 then any problems the checks find (missing
//                                 attributes, nesting, raster blocks)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "pclxl_reader.h"

namespace {

// Lists a PCL XL job and judges it. Dump reads the file whole, parses it into one Stream and runs
// the listing and the checks over that. The listing goes to standard output and the problems to
// standard error, so the listing can be redirected alone.
constexpr char kHelp[] =
    "usage: zemra pclxl dump <job.pxl>\n"
    "prints a PCL XL job as operators and attributes, and what a printer would refuse in it\n"
    "example: zemra job show f1 1 --raw > job.pxl && zemra pclxl dump job.pxl\n";

int Dump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zemra pclxl: cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pclxl::Stream stream;
  std::string error;
  // A job that does not parse ends here, with no listing.
  if (!pclxl::ParseJob(bytes.data(), bytes.size(), &stream, &error)) {
    std::fprintf(stderr, "zemra pclxl: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::fputs(pclxl::Dump(stream).c_str(), stdout);
  std::vector<std::string> problems = pclxl::Check(stream);
  for (std::string& p : pclxl::CheckStructure(stream)) problems.push_back(std::move(p));
  std::vector<pclxl::Raster> rasters;
  // The decoded rasters are not used; decoding is run for the error it may report.
  if (!pclxl::DecodeRasters(stream, &rasters, &error)) problems.push_back(error);
  for (const std::string& p : problems) std::fprintf(stderr, "zemra pclxl: %s\n", p.c_str());
  // One problem is enough for exit code 1, even though the listing was printed.
  return problems.empty() ? 0 : 1;
}

zemra::Command cmd("pclxl", "read PCL XL jobs (dump)", kHelp, [](const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0) return zemra::BadArguments("pclxl", "unknown option '" + a + "'");
  return zemra::Usage("pclxl");
});

}  // namespace
