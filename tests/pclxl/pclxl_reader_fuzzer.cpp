// libFuzzer target: the PCL XL reader on arbitrary jobs. Whatever it is
// given, it parses, checks, decodes, samples the clip and draws without a
// sanitizer report, and refuses what it cannot read with a message. Jobs
// whose pages or pictures it would have to draw at a size past the fuzzer's
// memory bound are only parsed and checked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pclxl_reader.h"

namespace {

// Whether drawing the stream stays small: a few pages at most, resolutions
// and custom papers of a printer, pictures of at most 4 million pixels.
bool SmallToDraw(const pclxl::Stream& s) {
  int pages = 0;
  for (const pclxl::Operation& o : s.operations) {
    for (const pclxl::Attribute& a : o.attributes) {
      const pclxl::Value& v = a.value;
      if (a.id == 0x89 && (v.Real(0) > 1200 || v.Real(1) > 1200)) return false;  // UnitsPerMeasure
      if (a.id == 0x2F && (v.Real(0) > 60 || v.Real(1) > 60)) return false;      // CustomMediaSize
    }
    if (o.op == 0x43 && ++pages > 4) return false;  // BeginPage
    if (o.op == 0xB0 || o.op == 0xB3) {              // BeginImage, BeginRastPattern
      const pclxl::Attribute* w = o.Find(0x6C);
      const pclxl::Attribute* h = o.Find(0x6B);
      if (w && h && w->value.Real() * h->value.Real() > 4e6) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pclxl::Stream s;
  std::string error;
  if (!pclxl::ParseJob(data, size, &s, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  std::string text = pclxl::Dump(s);
  std::vector<std::string> problems = pclxl::Check(s);
  for (const std::string& p : pclxl::CheckStructure(s)) problems.push_back(p);
  if (!SmallToDraw(s)) return 0;
  std::vector<pclxl::Raster> rasters;
  error.clear();
  if (!pclxl::DecodeRasters(s, &rasters, &error) && error.empty()) std::abort();
  std::vector<uint8_t> inside;
  error.clear();
  if (!pclxl::ClipInForce(s, s.operations.size(), {0, 0, 16, 16}, &inside, &error) && error.empty()) std::abort();
  std::vector<pclxl::Sheet> sheets;
  error.clear();
  if (!pclxl::RenderSheets(s, 8, &sheets, &error) && error.empty()) std::abort();
  return 0;
}
