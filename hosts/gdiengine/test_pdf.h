// PDF documents written by the tests themselves: pages of content streams,
// each page's stream as given (a stream given as "deflated" is marked as
// such, whatever its bytes, so a test can damage one page of a good file).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testpdf {

struct Page {
  std::string content;    // the page's content stream
  bool deflated = false;  // marked /FlateDecode
};

// A PDF of the pages, each `width` x `height` points, with Helvetica as
// font /F1.
inline std::string Write(const std::vector<Page>& pages, int width = 612, int height = 792) {
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                      ">> >>");
    const Page& p = pages[i];
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + (p.deflated ? " /Filter /FlateDecode" : "") +
                      " >>\nstream\n" + p.content + "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace testpdf
