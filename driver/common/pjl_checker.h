// Test support: an independent PJL checker, written from the public PJL
// syntax and not from the code under test. Every road that writes a PJL job
// header and trailer (the PostScript plug-in, the fax rendering core) is
// judged by it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace pjlcheck {

inline const std::string kUel = "\x1B%-12345X";

// An independent PJL checker. A job's PJL part is: the universal exit
// language (ESC "%-12345X"), then "@PJL" lines ended by LF (CR LF allowed);
// a line is "@PJL" alone or "@PJL" whitespace command; string values are
// quoted and hold no quote, CR, LF or other control characters; the header's
// last line is "@PJL ENTER LANGUAGE = name", after which the language data
// starts. The trailer is UEL, "@PJL EOJ" lines, UEL.
struct PjlLine {
  std::string command;  // first word after @PJL, upper case
  std::string rest;
};

inline ::testing::AssertionResult ParsePjlLines(const std::string& text, std::vector<PjlLine>* lines) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) return ::testing::AssertionFailure() << "line without LF at " << pos;
    std::string line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = lf + 1;
    for (unsigned char c : line)
      if (c < 0x20 && c != '\t') return ::testing::AssertionFailure() << "control character 0x" << std::hex << int(c) << " in line: " << line;
    if (line.compare(0, 4, "@PJL") != 0) return ::testing::AssertionFailure() << "line does not start with @PJL: " << line;
    if (line.size() > 4 && line[4] != ' ' && line[4] != '\t') return ::testing::AssertionFailure() << "no blank after @PJL: " << line;
    std::string body = line.substr(4);
    body.erase(0, body.find_first_not_of(" \t") == std::string::npos ? body.size() : body.find_first_not_of(" \t"));
    PjlLine l;
    const size_t sp = body.find_first_of(" \t");
    l.command = body.substr(0, sp);
    for (auto& c : l.command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    l.rest = sp == std::string::npos ? "" : body.substr(sp + 1);
    // Quotes pair up: every quoted value is closed on its line.
    if (std::count(l.rest.begin(), l.rest.end(), '"') % 2) return ::testing::AssertionFailure() << "unbalanced quotes: " << line;
    if (l.command == "SET") {
      const size_t eq = l.rest.find('=');
      if (eq == std::string::npos) return ::testing::AssertionFailure() << "SET without '=': " << line;
      std::string value = l.rest.substr(eq + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (value.empty()) return ::testing::AssertionFailure() << "SET without value: " << line;
      if (value[0] == '"') {
        if (value.size() < 2 || value.back() != '"' || value.find('"', 1) != value.size() - 1)
          return ::testing::AssertionFailure() << "bad string value: " << line;
      } else {
        for (char c : value)
          if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return ::testing::AssertionFailure() << "bad word value: " << line;
      }
    }
    lines->push_back(l);
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult CheckPjlHeader(const std::string& header, std::vector<PjlLine>* lines) {
  if (header.compare(0, kUel.size(), kUel) != 0) return ::testing::AssertionFailure() << "header does not start with UEL";
  const std::string rest = header.substr(kUel.size());
  if (rest.find('\x1B') != std::string::npos) return ::testing::AssertionFailure() << "ESC inside the header lines";
  auto r = ParsePjlLines(rest, lines);
  if (!r) return r;
  if (lines->empty() || lines->back().command != "ENTER") return ::testing::AssertionFailure() << "header does not end with ENTER LANGUAGE";
  for (size_t i = 0; i + 1 < lines->size(); ++i)
    if ((*lines)[i].command == "ENTER") return ::testing::AssertionFailure() << "ENTER LANGUAGE before the header's end";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult CheckPjlTrailer(const std::string& trailer) {
  if (trailer.size() < 2 * kUel.size() || trailer.compare(0, kUel.size(), kUel) != 0 ||
      trailer.compare(trailer.size() - kUel.size(), kUel.size(), kUel) != 0)
    return ::testing::AssertionFailure() << "trailer is not framed by UEL";
  std::vector<PjlLine> lines;
  auto r = ParsePjlLines(trailer.substr(kUel.size(), trailer.size() - 2 * kUel.size()), &lines);
  if (!r) return r;
  if (lines.empty() || lines[0].command != "EOJ") return ::testing::AssertionFailure() << "trailer without EOJ";
  return ::testing::AssertionSuccess();
}

}  // namespace pjlcheck
