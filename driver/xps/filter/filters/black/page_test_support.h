// Test support for the page filters: packages with pages of any markup and
// with shared resource parts, job tickets for the private features, and the
// pixels of xpstopng's renders.
#pragma once

#include <png.h>

#include <map>
#include <string>
#include <vector>

#include "xps_test_package.h"

namespace pagetest {

namespace fs = std::filesystem;

inline const char kXpsNs[] = "http://schemas.microsoft.com/xps/2005/06";
inline const char kDictionaryType[] = "application/vnd.ms-package.xps-resourcedictionary+xml";

struct Resource {
  std::string type;
  std::string bytes;
};
struct Page {
  std::string markup;                  // the whole FixedPage
  std::vector<std::string> resources;  // names in the package's resource table
};
struct Doc {
  std::vector<Page> pages;
};
// An empty `docs` still gives a package with a document sequence, just without references. The map
// keeps resource names unique and has them written in name order.
struct Package {
  std::string jobTicket;  // empty: none
  std::vector<Doc> docs;
  std::map<std::string, Resource> resources;
};

// A FixedPage of 816 x 1056 holding `body`, with optional resources markup.
inline std::string FixedPage(const std::string& body, const std::string& resources = "") {
  // Without resources the element is left out altogether. Both arguments go in unescaped, so they
  // must already be markup; the x prefix declared below is there for the keys of resource entries.
  std::string r = resources.empty() ? "" : "<FixedPage.Resources>" + resources + "</FixedPage.Resources>";
  return std::string("<FixedPage xmlns=\"") + kXpsNs + "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"816\" Height=\"1056\" xml:lang=\"und\">" + r + body + "</FixedPage>";
}

// The corners run from the top left along the top edge and back along the bottom. Rect(10, 20, 30,
// 40, f) draws M 10,20 L 40,20 40,60 10,60 Z.
inline std::string Rect(int x, int y, int w, int h, const std::string& fill) {
  std::string x2 = std::to_string(x + w), y2 = std::to_string(y + h);
  return "<Path Data=\"M " + std::to_string(x) + "," + std::to_string(y) + " L " + x2 + "," + std::to_string(y) +
         " " + x2 + "," + y2 + " " + std::to_string(x) + "," + y2 + " Z\" Fill=\"" + fill + "\"/>";
}

// Writes from the leaves up: the text of each FixedDocument collects its page references while the
// pages are added, and the sequence collects the documents in the same way, so either part can be
// written only after its loop has ended. The first failure returns at once and leaves the package
// without its Close.
inline HRESULT Build(const std::string& path, const Package& job) {
  using namespace plat::xps;
  PackageWriter w;
  HRESULT hr = w.Create(path);
  if (FAILED(hr)) return hr;
  for (const auto& [name, r] : job.resources)
    if (FAILED(hr = w.AddPart(name, r.type, r.bytes))) return hr;
  std::string fds = std::string("<FixedDocumentSequence xmlns=\"") + kXpsNs + "\">";
  for (size_t d = 0; d < job.docs.size(); ++d) {
    std::string dir = "/Documents/" + std::to_string(d + 1);
    std::string fd = std::string("<FixedDocument xmlns=\"") + kXpsNs + "\">";
    for (size_t p = 0; p < job.docs[d].pages.size(); ++p) {
      // Numbers start at 1 within each document, so the second page of the first document is
      // /Documents/1/Pages/2.fpage.
      std::string page = dir + "/Pages/" + std::to_string(p + 1) + ".fpage";
      if (FAILED(hr = w.AddPart(page, kTypeFixedPage, job.docs[d].pages[p].markup))) return hr;
      // A page's resource names are passed on as relationship targets just as written, so they
      // must equal the keys used in Package::resources.
      for (const std::string& r : job.docs[d].pages[p].resources)
        if (FAILED(hr = w.AddRelationship(page, r, kRelRequiredResource))) return hr;
      // The size given here is fixed and does not follow the page's markup, which matters for a
      // test page of another size.
      fd += "<PageContent Source=\"" + page + "\" Width=\"816\" Height=\"1056\"/>";
    }
    fd += "</FixedDocument>";
    std::string fdName = dir + "/FixedDocument.fdoc";
    if (FAILED(hr = w.AddPart(fdName, kTypeFixedDocument, fd))) return hr;
    fds += "<DocumentReference Source=\"" + fdName + "\"/>";
  }
  fds += "</FixedDocumentSequence>";
  if (FAILED(hr = w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence, fds))) return hr;
  if (FAILED(hr = w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation))) return hr;
  // The ticket hangs on the document sequence, so it applies to the whole job and not to a single
  // document or page.
  if (!job.jobTicket.empty()) {
    if (FAILED(hr = w.AddPart("/Job_PT.xml", kTypePrintTicket, job.jobTicket))) return hr;
    if (FAILED(hr = w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket))) return hr;
  }
  return w.Close();
}

// A private feature with an option, and optional nested content.
inline std::string Feature(const std::string& name, const std::string& option, const std::string& inner = "") {
  // The psf and qzdm prefixes are used here but not declared, so the ticket around this fragment
  // has to bind them. Property needs the xsi and xsd prefixes as well.
  return "<psf:Feature name=\"qzdm:" + name + "\"><psf:Option name=\"qzdm:" + option + "\"/>" + inner +
         "</psf:Feature>";
}
inline std::string Property(const std::string& name, const std::string& value) {
  return "<psf:Property name=\"qzdm:" + name + "\"><psf:Value xsi:type=\"xsd:string\">" + value +
         "</psf:Value></psf:Property>";
}

// An RGB raster read from a PNG file.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool Load(const std::string& path) {
    // libpng's simplified reader expects a zeroed structure with its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: three
    // bytes per pixel here. The row stride of 0 passed below means rows without padding, as At
    // assumes.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
  }
  // There is no range check, so x and y must lie inside the image. With a width of 100, pixel (5,
  // 2) starts at byte (2 * 100 + 5) * 3 = 615.
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  // The largest difference between the channels of a pixel: 0 for grey.
  int Chroma(int x, int y) const {
    const unsigned char* p = At(x, y);
    int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi - lo;
  }
};

// Renders every page of `xps` at `dpi` into dir/stem-N.png; the pages read back.
inline std::vector<Raster> Render(const fs::path& dir, const std::string& xps, int dpi, const std::string& stem) {
  std::vector<Raster> pages;
  std::string base = (dir / stem).string();
  // The quotes keep blanks in the paths together, so neither path may contain a single quote. A
  // failed run gives an empty list, which a test should check before indexing pages.
  if (xpstest::Shell("xpstopng -r " + std::to_string(dpi) + " '" + xps + "' '" + base + "'") != 0) return pages;
  // The page count is not known beforehand, so the first file that does not load ends the list.
  // Use a fresh stem for each render in a directory, or pages left by a longer run are read as
  // well.
  for (int i = 1;; ++i) {
    Raster r;
    if (!r.Load(base + "-" + std::to_string(i) + ".png")) break;
    pages.push_back(std::move(r));
  }
  return pages;
}

}  // namespace pagetest
