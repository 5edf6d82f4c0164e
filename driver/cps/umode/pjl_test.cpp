// The command file, its template language and the PJL job header and
// trailer. The header is judged by the independent PJL checker of
// pjl_checker.h, not by the code under test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "command_file.h"
#include "pjl_checker.h"
#include "pjl_job.h"
#include "pjl_values.h"
#include "template_expand.h"

namespace fs = std::filesystem;
using pjlcheck::CheckPjlHeader;
using pjlcheck::CheckPjlTrailer;
using pjlcheck::kUel;
using pjlcheck::PjlLine;

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("zemraa_g_pjl_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::vector<char> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& p, const std::vector<char>& b) { std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size())); }

// Compiles a command file source with wrbc.
fs::path Compile(const TempDir& dir, const std::string& source) {
  const fs::path in = dir.path() / "src.txt", out = dir.path() / "X_M.WRB";
  std::ofstream(in, std::ios::binary) << source;
  const int rc = std::system((std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "'").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << source;
  return out;
}

CommandFile Load(const fs::path& p) {
  CommandFile f;
  EXPECT_TRUE(LoadCommandFile(W(p.string()).c_str(), &f));
  return f;
}

CommandFile Sample() { return Load(fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_M.WRB"); }

std::vector<std::string> SectionNames(const CommandFile& f, CommandTableKind k) {
  std::vector<std::string> names;
  if (const auto* t = f.Table(k))
    for (const auto& s : *t) names.push_back(s.name);
  return names;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x;
  return s;
}

PjlJobValues Job() {
  PjlJobValues j;
  j.userName = "alice";
  j.jobName = "report.pdf";
  j.date = "20261216";
  return j;
}

// ---------------------------------------------------------------------------

TEST(CommandFile, SampleLoadsEveryTable) {
  const CommandFile f = Sample();
  EXPECT_TRUE(f.problems.empty());
  EXPECT_EQ(SectionNames(f, CommandTableKind::kPjlStart), (std::vector<std::string>{"NonUI1", "JobName", "HostName", "JobRetention", "OutputMethod", "NonUI2"}));
  EXPECT_EQ(SectionNames(f, CommandTableKind::kPjlEnd), (std::vector<std::string>{"Trailer"}));
  EXPECT_EQ(SectionNames(f, CommandTableKind::kMacro), (std::vector<std::string>{"Macro_StapleOff"}));
  ASSERT_NE(FindSection(f.Table(CommandTableKind::kBeginPage), "BP_InTray"), nullptr);
  const CommandSection* s = FindSection(f.Table(CommandTableKind::kPjlStart), "NonUI1");
  ASSERT_NE(s, nullptr);
  // Names match exactly: case matters, a missing name gives the count.
  EXPECT_EQ(FindCommandIndex(*s, "StartJob"), 0u);
  EXPECT_EQ(FindCommandIndex(*s, "startjob"), s->commands.size());
  EXPECT_EQ(FindSection(f.Table(CommandTableKind::kPjlStart), "nonui1"), nullptr);
  EXPECT_EQ(s->commands[0].text, kUel + "@PJL \\r\\n");
}

TEST(CommandFile, TableNamesIgnoreCaseTextsAreCutToTheirFields) {
  TempDir dir;
  const std::string longPjl(1500, 'P'), longPage(600, 'B'), longMacro(300, 'M');
  const CommandFile f = Load(Compile(dir, "file command\ntable pjl_startcommand sections\n  section S\n    command Long \"" + longPjl +
                                              "\"\n    command Dup \"first\"\n    command Dup \"second\"\nend\n"
                                              "table BeginPage sections\n  section B\n    command Long \"" + longPage + "\"\nend\n"
                                              "table Macro sections\n  section M\n    command C \"" + longMacro + "\"\nend\n"));
  EXPECT_TRUE(f.problems.empty());
  const CommandSection* s = FindSection(f.Table(CommandTableKind::kPjlStart), "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FindCommand(*s, "Long")->text, longPjl.substr(0, 1023));
  EXPECT_EQ(FindCommand(*s, "Dup")->text, "first");
  EXPECT_EQ(FindCommand(*FindSection(f.Table(CommandTableKind::kBeginPage), "B"), "Long")->text, longPage.substr(0, 511));
  EXPECT_EQ(FindCommand(*FindSection(f.Table(CommandTableKind::kMacro), "M"), "C")->text, longMacro.substr(0, 255));
  // No PJL_EndCommand table: that list alone is absent.
  EXPECT_EQ(f.Table(CommandTableKind::kPjlEnd), nullptr);
}

// A damaged command file: the damaged section is left out and reported, the
// other sections load, and no read goes past the file (the sanitizer build
// would stop on one).
TEST(CommandFile, DamagedSectionsAreLeftOutAndReported) {
  const std::string source =
      "file command\ntable PJL_StartCommand sections\n"
      "  section SecA\n    command CmdA1 \"alpha\"\n"
      "  section SecB\n    command CmdB1 \"bravo\"\n    command CmdB2 \"bravo two\"\n"
      "  section SecC\n    command CmdC1 \"charlie\"\nend\n"
      "table PJL_EndCommand sections\n  section Trailer\n    command EndJob \"end\"\nend\n";
  auto at = [](const std::vector<char>& b, const std::string& name) {
    const std::string key = name + std::string(1, '\0');
    auto it = std::search(b.begin(), b.end(), key.begin(), key.end());
    return static_cast<size_t>(it - b.begin());
  };
  auto put = [](std::vector<char>& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
  const struct {
    const char* what;
    std::function<void(std::vector<char>&)> damage;
    std::vector<std::string> sections;  // of PJL_StartCommand
  } cases[] = {
      {"command count beyond the file", [&](auto& b) { put(b, at(b, "SecB") + 32, 0x7FFFFFFF); }, {"SecA", "SecC"}},
      {"first command outside the file", [&](auto& b) { put(b, at(b, "SecB") + 36, 0xFFFFFFF0); }, {"SecA", "SecC"}},
      {"text outside the file", [&](auto& b) { put(b, at(b, "CmdB2") + 36, 0xFFFFFFF0); }, {"SecA", "SecC"}},
      {"text length beyond the file", [&](auto& b) { put(b, at(b, "CmdB1") + 32, 0x40000000); }, {"SecA", "SecC"}},
      {"text running past the end", [&](auto& b) { put(b, at(b, "CmdC1") + 36, static_cast<uint32_t>(b.size() - 3)); }, {"SecA", "SecB"}},
      {"section record outside the file",
       [&](auto& b) {
         // The offset array's second element.
         const size_t secA = at(b, "SecA");
         for (size_t i = 0; i + 4 <= b.size(); i += 4) {
           uint32_t v = 0;
           std::memcpy(&v, &b[i], 4);
           if (v == secA) {
             put(b, i + 4, 0xFFFFFF00);
             break;
           }
         }
       },
       {"SecA", "SecC"}},
      {"command chain that loops", [&](auto& b) { put(b, at(b, "CmdB1") + 40, static_cast<uint32_t>(at(b, "CmdB1"))); }, {"SecA", "SecB", "SecC"}},
  };
  TempDir dir;
  const std::vector<char> good = ReadBytes(Compile(dir, source));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> bytes = good;
    c.damage(bytes);
    const fs::path p = dir.path() / "D_M.WRB";
    WriteBytes(p, bytes);
    const CommandFile f = Load(p);
    EXPECT_EQ(SectionNames(f, CommandTableKind::kPjlStart), c.sections);
    // The other table is untouched.
    EXPECT_EQ(SectionNames(f, CommandTableKind::kPjlEnd), std::vector<std::string>{"Trailer"});
    if (c.sections.size() == 2) {
      EXPECT_EQ(f.problems.size(), 1u);
    }
  }
  // A file cut inside its first table: what is left is read, never past the end.
  std::vector<char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at(good, "CmdB1") + 10));
  WriteBytes(dir.path() / "C_M.WRB", cut);
  const CommandFile f = Load(dir.path() / "C_M.WRB");
  EXPECT_EQ(f.Table(CommandTableKind::kPjlEnd), nullptr);
  // A file that does not exist loads nothing.
  CommandFile none;
  EXPECT_FALSE(LoadCommandFile(u"/nonexistent/X_M.WRB", &none));
  EXPECT_EQ(none.Table(CommandTableKind::kPjlStart), nullptr);
}

// ---------------------------------------------------------------------------

TEST(TemplateLanguage, Unescape) {
  const struct {
    std::string stored, text;
  } cases[] = {
      {"\"a\\r\\nb\"\\r\\n", "a\r\nb"},
      {"\\x1B\\x1G\\q\\\\\\\"", std::string("\x1B\x10q\\\"")},
      {"\"\"", ""},
      {"abc\\", "abc"},
      {"abc\\x1", "abc"},
      {"no quotes", "no quotes"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeCommandText(c.stored, 1024), c.text) << c.stored;
  EXPECT_EQ(UnescapeCommandText("abcdef", 3), "abc");
  EXPECT_EQ(ParseDecimalDigits("3"), 3u);
  EXPECT_EQ(ParseDecimalDigits("120"), 120u);
  EXPECT_EQ(ParseDecimalDigits("1:2"), 102u);  // ':' has low bits 10: no value, keeps its place
  EXPECT_EQ(ParseDecimalDigits(""), 0u);
}

TEST(TemplateLanguage, PjlExpansion) {
  // Values by keyword; "Fail" cannot be produced.
  auto values = [](const PjlPlaceholder& p, std::string* v) {
    if (p.keyword == "Fail") return false;
    *v = p.keyword == "Empty" ? "" : p.keyword == "Long" ? std::string(1200, 'L') : "<" + p.keyword + ">";
    return true;
  };
  const struct {
    std::string stored;
    ExpandResult result;
    std::string out;
  } cases[] = {
      {"\"@PJL SET A=%s{SET(X),10,,}\\r\\n\"", ExpandResult::kWritten, "@PJL SET A=<X>\r\n"},
      {"\"A=%s{SET(Empty),10,,}\\n\" /OMIT", ExpandResult::kSkipped, ""},
      {"\"A=%s{SET(Empty),10,,}\\n\"", ExpandResult::kWritten, "A=\n"},
      {"\"A=%s{SET(X),2,,}\\n\"", ExpandResult::kWritten, "A=<X\n"},
      {"\"%s{SET(Fail),10,,}\"", ExpandResult::kFailed, ""},
      {"\"%s{SET(X),1000,,}\"", ExpandResult::kFailed, ""},       // four-digit length field
      {"\"%s{SET(X),10,,\"", ExpandResult::kFailed, ""},          // no closing brace
      {"\"%s{SET(X),10\"", ExpandResult::kFailed, ""},
      {"\"\\x1B%-12345X %s{SET(X),10,,}\"", ExpandResult::kWritten, "\x1B%-12345X %s{SET(X),10,,}"},
      {"\"\"", ExpandResult::kSkipped, ""},
      {"", ExpandResult::kSkipped, ""},
      {"\"%s{SET(Long),999,,}%s{SET(Long),999,,}%s{SET(Long),999,,}\"", ExpandResult::kFailed, ""},  // output bound
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(ExpandPjlCommand(c.stored, values, &out), c.result) << c.stored;
    EXPECT_EQ(out, c.out) << c.stored;
  }
  PjlPlaceholder p;
  size_t end = 0;
  ASSERT_TRUE(ParsePjlPlaceholder("%s{Api(K),200,UTF8,DES}x", &p, &end));
  EXPECT_TRUE(p.system);
  EXPECT_EQ(p.keyword, "K");
  EXPECT_EQ(p.maxLength, kDesValueLength);
  EXPECT_TRUE(p.utf8);
  EXPECT_EQ(p.cipher, PjlCipher::kDes);
  EXPECT_EQ(end, 23u);
  EXPECT_FALSE(ParsePjlPlaceholder("%s{SET(" + std::string(32, 'k') + "),1,,}", &p, &end));
}

TEST(TemplateLanguage, BeginPageAndMacros) {
  const CommandFile f = Sample();
  auto values = [](std::string_view k, std::string* v) {
    *v = k == "CustomPaperWidthI" ? "595" : k == "CustomPaperHeightI" ? "842123" : "";
    return true;
  };
  const CommandSection* paper = FindSection(f.Table(CommandTableKind::kBeginPage), "BP_CustomPaper");
  ASSERT_NE(paper, nullptr);
  std::string out;
  ASSERT_EQ(ExpandBeginPageCommand(FindCommand(*paper, "UserPaper")->text, values, &out), ExpandResult::kWritten);
  EXPECT_EQ(out, "<</PageSize [595 84212]>> setpagedevice\n");
  std::vector<std::string> parts;
  EXPECT_EQ(ExpandMacro(f, "Macro_StapleOff", values, &parts), ExpandResult::kWritten);
  EXPECT_EQ(parts, (std::vector<std::string>{"<</Staple 0>> setpagedevice\n", "<</StapleDetails null>> setpagedevice\n"}));
  EXPECT_EQ(ExpandMacro(f, "Macro_None", values, &parts), ExpandResult::kFailed);

  // A count beyond the stored parts is bounded by them; a count of 0 writes nothing.
  TempDir dir;
  const CommandFile m = Load(Compile(dir, "file command\ntable Macro sections\n  section Big\n    command N \"9\"\n    command P \"one\"\n"
                                          "  section Zero\n    command N \"0\"\n    command P \"never\"\nend\n"));
  parts.clear();
  EXPECT_EQ(ExpandMacro(m, "Big", values, &parts), ExpandResult::kWritten);
  EXPECT_EQ(parts, std::vector<std::string>{"one"});
  parts.clear();
  EXPECT_EQ(ExpandMacro(m, "Zero", values, &parts), ExpandResult::kFailed);
  EXPECT_TRUE(parts.empty());
}

// ---------------------------------------------------------------------------

TEST(PjlJob, SampleHeaderAndTrailerAreWellFormedPjl) {
  const CommandFile f = Sample();
  PjlJobValues job = Job();
  job.hostName = "ws-17";
  const std::string header = Join(BuildPjlJobHeader(f, job, 9));
  std::vector<PjlLine> lines;
  ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
  EXPECT_NE(header.find("@PJL SET USERNAME=\"alice\"\r\n"), std::string::npos);
  EXPECT_NE(header.find("@PJL SET JOBNAME=\"report.pdf\"\r\n"), std::string::npos);
  EXPECT_NE(header.find("@PJL SET JOBDATE=20261216\r\n"), std::string::npos);
  EXPECT_NE(header.find("@PJL SET HOSTNAME=\"ws-17\"\r\n"), std::string::npos);
  EXPECT_EQ(lines.back().rest, "LANGUAGE=POSTSCRIPT");
  EXPECT_TRUE(CheckPjlTrailer(Join(BuildPjlJobTrailer(f, job))));
  // No host name: the omitted command is not written at all.
  job.hostName.clear();
  EXPECT_EQ(Join(BuildPjlJobHeader(f, job, 9)).find("HOSTNAME"), std::string::npos);
}

// The order of the header is the order of the sections in the file; unknown
// and differently cased sections are skipped; every "Trailer" writes its EndJob.
TEST(PjlJob, SectionOrderAndSelection) {
  TempDir dir;
  const CommandFile f = Load(Compile(dir,
                                     "file command\ntable PJL_StartCommand sections\n"
                                     "  section NonUI2\n    command EnterLang \"L\"\n    command DrvLanguageUSA \"U\"\n    command DrvLanguageGerman \"G\"\n"
                                     "  section nonui1\n    command StartJob \"x\"\n"
                                     "  section Other\n    command StartJob \"o\"\n"
                                     "  section NonUI1\n    command DateStamp \"D\"\n    command StartJob \"S\"\n    command Extra \"E\"\n"
                                     "end\ntable PJL_EndCommand sections\n"
                                     "  section Trailer\n    command EndJob \"1\"\n  section Other\n    command EndJob \"o\"\n"
                                     "  section TRAILER\n    command EndJob \"x\"\n  section Trailer\n    command EndJob \"2\"\nend\n"));
  const PjlJobValues job = Job();
  EXPECT_EQ(BuildPjlJobHeader(f, job, 9), (std::vector<std::string>{"U", "L", "S", "D"}));
  EXPECT_EQ(BuildPjlJobHeader(f, job, 4), (std::vector<std::string>{"L", "S", "D"}));
  EXPECT_EQ(BuildPjlJobTrailer(f, job), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(BuildPjlJobHeader(CommandFile{}, job, 9).empty());
}

// User texts reach PJL without the characters that would end their value or
// line; a pair of backslashes in a value stays as it is (only template text
// turns escapes into line breaks); a text the ANSI code page cannot hold is
// refused, and its command is not written.
TEST(PjlJob, UserTextsCannotStartANewPjlLine) {
  const CommandFile f = Sample();
  const std::string hostile[] = {
      "a\"b",
      "a\r\n@PJL SET COPIES=999",
      "a\\\\r\\\\n@PJL ENTER LANGUAGE=PCL",
      std::string("a\x1B%-12345X@PJL EOJ"),
      std::string("tab\there\x7F\x01\x1F"),
      "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",
  };
  for (const std::string& text : hostile) {
    SCOPED_TRACE(text);
    PjlJobValues job = Job();
    job.userName = job.jobName = job.hostName = text;
    const std::string header = Join(BuildPjlJobHeader(f, job, 9));
    std::vector<PjlLine> lines;
    EXPECT_TRUE(CheckPjlHeader(header, &lines)) << header;
    for (const auto& l : lines) EXPECT_NE(l.command, "EOJ");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const PjlLine& l) { return l.command == "ENTER"; }), 1);
  }
  std::string v;
  EXPECT_TRUE(PjlUserText("x\\\\y", true, &v));
  EXPECT_EQ(v, "x\\\\y");
  EXPECT_TRUE(PjlUserText("a\"\r\n\x1B" "b", true, &v));
  EXPECT_EQ(v, "ab");
  EXPECT_TRUE(PjlUserText("caf\xC3\xA9", false, &v));
  EXPECT_EQ(v, "caf\xE9");
  EXPECT_FALSE(PjlUserText("\xE6\x97\xA5", false, &v));  // not in the ANSI code page
  EXPECT_FALSE(PjlUserText("bad \xC3", true, &v));       // not UTF-8
  // The host name is an ANSI value: a name the code page cannot hold drops
  // its command instead of sending another name.
  PjlJobValues job = Job();
  job.hostName = "\xE6\x97\xA5";
  EXPECT_EQ(Join(BuildPjlJobHeader(f, job, 9)).find("HOSTNAME"), std::string::npos);
}

// Settings to PJL lines on the sample family: the output method chooses the
// commands of the "JobRetention" and "OutputMethod" sections. The secure
// print password is a ciphered value: without the cipher its command is
// dropped, never written in the clear.
TEST(PjlJob, OutputMethodLines) {
  const CommandFile f = Sample();
  const struct {
    int method;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {"@PJL SET HOLD=OFF", "@PJL SET OUTPUTMETHOD=NORMAL"}},
      {1, {"@PJL SET HOLD=STORE"}},
      {2, {"@PJL SET HOLD=ON"}},
      {3, {"@PJL SET HOLD=ON", "@PJL SET HOLDTYPE=PRIVATE", "@PJL SET OUTPUTMETHOD=SECURE", "@PJL SET SECUREID=\"0042\""}},
      {4, {"@PJL SET HOLD=PROOF"}},
      {5, {"@PJL SET HOLD=BOX"}},
      {6, {"@PJL SET HOLD=BOXPRINT"}},
      {7, {"@PJL SET OUTPUTMETHOD=BOX"}},
      {8, {"@PJL SET OUTPUTMETHOD=BOXPRINT"}},
      {9, {"@PJL SET OUTPUTMETHOD=WAIT"}},
      {10, {"@PJL SET OUTPUTMETHOD=PROOF"}},
      {11, {"@PJL SET OUTPUTMETHOD=TOUCH"}},
      {12, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    PjlJobValues job = Job();
    job.outputMethod = c.method;
    job.securePrintId = "0042";
    const std::string header = Join(BuildPjlJobHeader(f, job, 9));
    std::vector<PjlLine> lines;
    ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
    std::vector<std::string> got;
    for (const auto& l : lines)
      if (l.command == "SET" && (l.rest.rfind("HOLD", 0) == 0 || l.rest.rfind("OUTPUTMETHOD", 0) == 0 || l.rest.rfind("SECURE", 0) == 0))
        got.push_back("@PJL SET " + l.rest);
    EXPECT_EQ(got, c.lines) << header;
  }
}

TEST(PjlJob, KeywordFamiliesAndCiphers) {
  const PjlJobValues job = Job();
  const struct {
    bool system;
    const char* keyword;
    PjlCipher cipher;
    bool ok;
    std::string value;
  } cases[] = {
      {true, "UserName", PjlCipher::kNone, true, "alice"},
      {false, "UserName", PjlCipher::kNone, false, ""},
      {false, "Copies", PjlCipher::kNone, true, "1"},
      {true, "Copies", PjlCipher::kNone, false, ""},
      {false, "PublicUser", PjlCipher::kNone, true, "Public"},
      {false, "NoSuchKeyword", PjlCipher::kNone, true, ""},
      {true, "NoSuchKeyword", PjlCipher::kNone, true, ""},
      // A ciphered value is never sent in the clear.
      {false, "HostName", PjlCipher::kDes, false, ""},
      {false, "HostName", PjlCipher::kAes, false, ""},
  };
  for (const auto& c : cases) {
    PjlPlaceholder p;
    p.system = c.system;
    p.keyword = c.keyword;
    p.cipher = c.cipher;
    std::string v;
    EXPECT_EQ(ResolvePjlKeyword(job, p, &v), c.ok) << c.keyword;
    EXPECT_EQ(v, c.value) << c.keyword;
  }
}

}  // namespace
