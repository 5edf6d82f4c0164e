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

#include "begin_setup.h"
#include "command_file.h"
#include "pjl_checker.h"
#include "model_data_file.h"
#include "pjl_job.h"
#include "pjl_model.h"
#include "pjl_sections.h"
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
  const std::vector<std::string> start = SectionNames(f, CommandTableKind::kPjlStart);
  ASSERT_GT(start.size(), 100u);
  EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 6),
            (std::vector<std::string>{"NonUI1", "QzDriver", "JobName", "HostName", "JobRetention", "OutputMethod"}));
  EXPECT_EQ(start.back(), "NonUI2");
  EXPECT_EQ(SectionNames(f, CommandTableKind::kPjlEnd),
            (std::vector<std::string>{"Trailer", "Orientation_Map", "OutPaperSize_Map", "InTray_Map",
                                      "MediaType_cb_Map", "XPS_Copies_Map", "Collate_Map", "XPS_Duplex_Map",
                                      "Layout_Map", "XPS_OutputColor_Map", "XPS_Resolution_Map"}));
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

// ---------------------------------------------------------------------------
// The header's sections on the job's settings.

// The sample family's model as the header reads it: its trays, lists and
// colour-setting lists; features are added per case.
PjlModel SampleModel() {
  PjlModel m;
  m.inTrays = {{"InTrayAuto", 7, "AUTO"}, {"InTray1", 257, "TRAY1"}, {"InTray2", 258, "TRAY2"}, {"InTrayManual", 4, "MANUAL"}};
  m.outputTrays = {{"OutBinAuto", 257, "AUTO"}, {"OutBinUpper", 258, "UPPER"}};
  m.mediaTypes = {{"MediaPlain", 257, "PLAIN"}, {"MediaRecycled", 258, "RECYCLED"}, {"MediaThick", 259, "THICK"}};
  m.mediaWeights = {{"WeightNormal", 258, "NORMAL"}};
  m.mediaColors = {{"ColorWhite", 258, "WHITE"}};
  m.resolutions = {{"Reso600", 600, ""}, {"Reso1200", 1200, ""}};
  m.trayNames = {{"InTrayAuto", 7, "AUTO"}, {"SAMEASBODY", 32767, ""}, {"InTray1", 257, "TRAY1"}, {"InTray2", 258, "TRAY2"},
                 {"PITray1", 1001, "PI1"}, {"PITray2", 1002, "PI2"}};
  m.colorLists = {{"Color_Auto", {{"Img_RGBProf", "Img_DeviceRGB"}}}, {"Color_Photo", {{"Img_RGBProf", "Img_sRGB"}, {"Text_Halftone", "Text_Detail"}}}};
  m.userWidthMin = 1000, m.userWidthMax = 3200, m.userLengthMin = 1480, m.userLengthMax = 4570;
  return m;
}

OEMDEV DefaultSettings() {
  OEMDEV s{};
  s.nOrientation = 1;
  s.nDuplex = 1;
  s.nDefaultSource = 7;
  s.byResolution = 0;
  return s;
}

struct SectionCase {
  const char* name;
  std::function<void(OEMDEV&, PjlModel&, PjlJobValues&)> set;
  const char* section;
  std::vector<std::string> commands;
};

using Set = std::function<void(OEMDEV&, PjlModel&, PjlJobValues&)>;
const Set kNothing = [](OEMDEV&, PjlModel&, PjlJobValues&) {};
const std::function<void(OEMDEV&, PjlModel&, BeginSetupJob&)> kNothingSetup = [](OEMDEV&, PjlModel&, BeginSetupJob&) {};
void Feature(PjlModel& m, const char* k, const char* v) { m.features.emplace_back(k, v); }

void RunSectionCases(const std::vector<SectionCase>& cases) {
  for (const SectionCase& c : cases) {
    OEMDEV s = DefaultSettings();
    PjlModel m = SampleModel();
    PjlJobValues job = Job();
    job.settings = &s;
    job.model = &m;
    c.set(s, m, job);
    std::vector<std::string> names;
    EXPECT_TRUE(PjlSectionCommands(c.section, job, 9, &names)) << c.name;
    EXPECT_EQ(names, c.commands) << c.name;
  }
}

TEST(PjlSections, PaperLayoutAndFinishing) {
  RunSectionCases({
      {"portrait 2-up is a landscape sheet", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 1; }, "Orientation", {"Landscape"}},
      {"2-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 1; }, "Nup", {"2up"}},
      {"poster code keeps portrait", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 8; }, "Orientation", {"Portrait"}},
      {"poster code writes no N-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 8; }, "Nup", {}},
      {"16-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 5; }, "Nup", {"16up"}},
      {"driver booklet is duplex", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.nDuplex = 3, Feature(m, "BookletPrint", "Driver"); }, "Duplex", {"DuplexON"}},
      {"driver booklet layout", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.nDuplex = 3, Feature(m, "BookletPrint", "Driver"); }, "Layout", {"LayoutNormal"}},
      {"driver booklet swaps the sheet", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.nDuplex = 3, Feature(m, "BookletPrint", "Driver"); }, "Orientation", {"Landscape"}},
      {"device booklet", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDuplex = 4; }, "Duplex", {"DuplexOFF"}},
      {"device booklet layout", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDuplex = 4; }, "Layout", {"LayoutBooklet4in1"}},
      {"adhesive binding", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bMusenToji = 1; }, "Layout", {"LayoutAdhesive"}},
      {"layout mode 5", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bLayout = 1, s.nLayoutMode = 5; }, "Layout", {"TwoRepeatR_D"}},
      {"custom paper in inches", [](OEMDEV& s, PjlModel&, PjlJobValues& j) { j.outPaperId = 0x1003, s.byUnitInUserDefPaper = 1; }, "OutPaperSize", {"OutPaperCustomXYI", "OutPaperCustomI"}},
      {"custom paper 256 in mm", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outPaperId = 0x100; }, "OutPaperSize", {"OutPaperCustomXYI", "OutPaperCustomM"}},
      {"standard paper", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outPaperId = 9; }, "OutPaperSize", {"OutPaperSize"}},
      {"staple on, mode 0", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bStaple = 1; }, "Finish", {"FinishNone"}},
      {"staple mode 6", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bStaple = 1, s.nStapleMode = 6; }, "Finish", {"FinishAny2Point"}},
      {"centre staple fold", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCenterStapleFold = 1; }, "Finish", {"CenterStaple"}},
      {"punch on, number 0", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bPunch = 1; }, "HolePunch", {"HolePunchOFF"}},
      {"punch code 8", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bPunch = 1, s.nPunchNum = 8; }, "HolePunch", {"ThreeHoles"}},
      {"folding mode 0", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bFolding = 1; }, "Folding", {"HalfFoldIn"}},
      {"folding mode 15", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bFolding = 1, s.nFoldingMode = 15; }, "Folding", {"MHalfFold"}},
      {"no folding, centre staple", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCenterStapleFold = 1; }, "Folding", {"FoldCntrFoldIn"}},
      {"front cover by the driver", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.bFrontCover = 1, s.nFrontCoverMode = 5, Feature(m, "FCoverPrint", "Driver"); }, "FrontCover", {"FrontCoverOFF"}},
      {"front cover printed", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bFrontCover = 1, s.nFrontCoverMode = 5; }, "FrontCover", {"Print_Fcover_PJL"}},
      {"back cover blank", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bBackCover = 1, s.nBackCoverMode = 4; }, "BackCover", {"Blank_Bcover_PJL"}},
      {"inserter tray 2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.CoverMFP.bPIFCover = 1, s.CoverMFP.nPIFCoverTray = 1002; }, "PIFrontCover", {"PIFTray2"}},
      {"inserter other tray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.CoverMFP.bPIBCover = 1, s.CoverMFP.nPIBCoverTray = 1001; }, "PIBackCover", {"PIBTray1"}},
      {"chapters without pages", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bChapterMode = 1; }, "Chapter", {"ChapterOFF"}},
      {"chapters", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bChapterMode = 1, s.szChapterPage[0] = u'3'; }, "Chapter", {"ChapterON"}},
      {"image shift by the driver", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.bImgShift = 1, Feature(m, "ImageShiftPrint", "Driver"); }, "ImageShift", {}},
      {"image shift, printer setting", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.bImgShift = 1, s.nImgShiftSetting = 1, Feature(m, "ImageShift_SwitchSetup", "Enable"); }, "ImageShift", {"ImgShiftMFP_Printer"}},
      {"image shift without switch set-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bImgShift = 1, s.nImgShiftSetting = 1; }, "ImageShift", {"ImgShiftMFP_Driver"}},
      {"print position not allowed", [](OEMDEV& s, PjlModel& m, PjlJobValues& j) { s.nPrintPosition = 1, Feature(m, "PrintPosition", "Enable"), j.printPositionAllowed = false; }, "PrintPositionSetting", {}},
      {"print position", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.nPrintPosition = 2, Feature(m, "PrintPosition", "Enable"); }, "PrintPositionSetting", {"PrnPos_BackEdge"}},
      {"document media type", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nMediaType = 259; }, "MediaType_cb", {"MediaThick"}},
      {"tray media type", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "PaperSourceTraySetting", "Enable"), s.nDefaultSource = 258, s.PTInfoEach[1].nValue = 258, s.PTInfoEach[1].nPaperType2 = 258; }, "MediaType_cb", {"MediaRecycled"}},
      {"tray without record", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "PaperSourceTraySetting", "Enable"), s.nDefaultSource = 258; }, "MediaType_cb", {}},
      {"pre-punched auto tray", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "MediaTypeDetail", "Enable"), s.PTInfoAuto.nPaperPrePunched = 1; }, "MediaPrepunched", {"Punch_ON"}},
      {"pre-punched needs the detail", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.PTInfoAuto.nPaperPrePunched = 1; }, "MediaPrepunched", {}},
      {"binding edge top", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.bindingEdge = 17; }, "BindingEdge", {"TopBinding"}},
      {"tray chain on the auto tray", kNothing, "TrayChain", {"TrayChainYES"}},
      {"tray chain on tray 1", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDefaultSource = 257; }, "TrayChain", {"TrayChainNO"}},
      {"separator page by the device", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "SeparatePagePrint", "Enable"); }, "WithHeaderPage", {"WithHeaderPageOFF"}},
      {"separator page by the driver", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "SeparatePagePrint", "Driver"); }, "WithHeaderPage", {}},
      {"output order 3", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nOutputMode = 3; }, "OutputOrder", {"FaceUpOneN"}},
      {"divide finish off", kNothing, "DivideFinish", {}},
      {"OHP by the driver", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.bOHP = 1, s.nOHPMode = 1, Feature(m, "OHPPrint", "Driver"); }, "OHP_Interleave", {"OHP_InterleaveOFF"}},
      {"OHP duplicate", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bOHP = 1, s.nOHPMode = 2; }, "OHP_Interleave", {"Duplicate_OHPInt"}},
      {"tray mapping", kNothing, "TrayMapping", {"TrayMappingOFF"}},
  });
}

TEST(PjlSections, ColourAndImageQuality) {
  RunSectionCases({
      {"photo list decides", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 2, s.nImageRGBColor = 0; }, "Img_RGBProf", {"Img_sRGB"}},
      {"custom mode reads the job", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.nImageRGBColor = 0; }, "Img_RGBProf", {"Img_DeviceRGB"}},
      {"auto list", kNothing, "Img_RGBProf", {"Img_DeviceRGB"}},
      {"list without the pair", kNothing, "Text_Halftone", {}},
      {"no presentation list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 3; }, "Img_RGBProf", {}},
      {"edge outside custom mode", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 3, s.bImageEdgeEnhance = 1; }, "Img_Edge", {"Img_EdgeOFF"}},
      {"text edge follows toner save", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 3, s.bTonerSave = 1; }, "Text_Edge", {"Text_EdgeON"}},
      {"custom graphics gray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.ColorGraphics.nMkBlack = 1; }, "Graph_RGBGray", {"Graph_BandG"}},
      {"mono: grayscale", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 1; }, "SelectColor", {"GrayScale"}},
      {"mono: grayscale (MFP)", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 1; }, "SelectColorMFP", {"GrayScale"}},
      {"mode 4: grayscale", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 4; }, "SelectColor", {"GrayScale"}},
      {"mono: no two colours", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 1; }, "TwoColors", {}},
      {"two colours", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 2, s.nSelectTwoColors = 4; }, "TwoColors", {"BlackMagenta"}},
      {"two colours (MFP)", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMode = 2; }, "SelectColorMFP", {"2Color"}},
      {"resolution by value", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { m.resolutions = {{"Reso300", 3, ""}, {"Reso600", 6, ""}}, s.byResolution = 6; }, "Resolution", {"Reso600"}},
      {"unknown resolution", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.byResolution = 77; }, "Resolution", {}},
      {"draft", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bDraftPrint = 1; }, "TonerSave", {"DraftPrintON"}},
      {"density +2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nMonoDensity = 2; }, "LowDensity", {"LowDensityLevel6"}},
      {"density -5", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nMonoDensity = -5; }, "LowDensity", {"LowDensityLevel1"}},
      {"density +1", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nMonoDensity = 1; }, "LowDensity", {"LowDensityLevel7"}},
      {"smoothing type 0", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bSmoothing = 1; }, "Smoothing", {"SmoothingOFF"}},
      {"smoothing type 2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bSmoothing = 1, s.nSmoothing = 2; }, "Smoothing", {"SmoothingType2"}},
      {"edge type needs the model", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bEdgeType = 1; }, "EdgeType_op", {}},
      {"edge type", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.bEdgeType = 1, s.nEdgeType = 2, Feature(m, "EdgeType_op", "Enable"); }, "EdgeType_op", {"EdgeD"}},
      {"match type photo", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ColorAdjustMFP.MatchAll.nType = 2; }, "ColAdj_ColorMatchType", {"CM_TypePhoto"}},
  });
}

TEST(PjlSections, StampsHeaderFooterAndCopyProtection) {
  auto v1 = [](PjlModel& m) { Feature(m, "QZPJLVer", "1"); };
  RunSectionCases({
      {"v1, protection off", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "CopyProtect", {"CopyProtectOFF"}},
      {"v1, pattern anyway", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "CP_Pattern", {"CP_PatternON"}},
      {"v1, pattern index anyway", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "CP_PatternIndex", {"CP_PatternIndex"}},
      {"v1, date off", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "CP_DateTime", {"CP_DateTimeOFF"}},
      {"v1, stamp text off", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "CP_StampText", {"CP_StampTextOFF"}},
      {"v2, pattern silent", kNothing, "CP_Pattern", {}},
      {"v2, date silent", kNothing, "CP_DateTime", {}},
      {"serial only: date off (v1)", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { v1(m), s.bCopyProtect = 1, s.bSerialNo = 1; }, "CP_DateTime", {"CP_DateTimeOFF"}},
      {"serial only: stamp text on", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bSerialNo = 1; }, "CP_StampText", {"CP_StampTextON"}},
      {"start number needs numbering", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bJobNumber = 1; }, "StartNumber", {}},
      {"start number", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bDistributionNumber = 1, s.bDigit = 1; }, "StartNumber", {"StartNumberRequireDigit"}},
      {"repeatable stamp has no pattern", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "CopyProtect", "TYPE2"), s.bCopyProtect = 1, s.bStamp = 1, s.bCompositeMethod = 1, s.nCSE_CopyProtectOp = 4; }, "CPE_CP_Pattern", {}},
      {"back pattern 5", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bStamp = 1, s.bCompositeMethod = 1, s.nBackPattern = 5; }, "CPE_CP_Pattern", {"CPE_CP_Pattern5"}},
      {"password copy", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bStamp = 1, s.nCSE_CopyProtectOp = 2; }, "CSE_Password", {"CSE_Password"}},
      {"copy guard", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bStamp = 1; }, "CopyProtect_op", {"CP_CopyGuard"}},
      {"date position 0", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.DateTimePageNo.bDateTime = 1; }, "DPE_DateTimePosition", {"DPE_DateTimeTopLeft"}},
      {"date position 9", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.DateTimePageNo.bDateTime = 1, s.DateTimePageNo.nDT_Position = 9; }, "DPE_DateTimePosition", {"DPE_DateTimeBottomRight"}},
      {"date colour 6", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.DateTimePageNo.bDateTime = 1, s.DateTimePageNo.nDT_Color = 6; }, "DPE_DateTimeColor", {"DPE_DateTimeMagenta"}},
      {"date off", kNothing, "DPE_DateTime", {"DPE_DateTimeOFF"}},
      {"text colour 1", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bHeadFooter = 1, s.nHFE_TextColor = 1; }, "HFE_TextColor", {"HFE_TextColorBlack"}},
      {"number header: date only", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { v1(m), Feature(m, "HeaderFooterNumber", "Number"), s.DateTimePageNo.bDateTime = 1; }, "DateStamp", {"DateStampAllPages"}},
      {"header position in v1", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { v1(m), s.bHeadFooter = 1, s.nHFE_HeaderPos = 3; }, "HFE_HeaderPosition", {"HFE_HeaderRight"}},
      {"head numbering silent in v1", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { v1(m), s.bHeadFooter = 1; }, "HFE_HeadDistNum", {}},
      {"head numbering fixed", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bHeadFooter = 1, s.bHFE_PrintHeader = 1; }, "HFE_HeadDistNum", {"HFE_HeadDistNumFixed"}},
      {"page stamp none", kNothing, "PageStamp", {"PageStampNone"}},
      {"page numbers type 1", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "DateTimePage_DlgType", "TYPE1"), s.DateTimePageNo.bPageNo = 1; }, "DPE_PageNumber", {"DPE_PageNumPrintNotCover"}},
      {"page number format", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "PageNumberType", "TYPE2"), s.DateTimePageNo.bPageNo = 1, s.DateTimePageNo.bPN_PageNumFormat = 3; }, "DPE_PN_PageNumFormat", {"DPE_PN_PageNum_-n-"}},
      {"numbering (v1) off", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { v1(m); }, "Numbering", {"NumberingNone"}},
  });
}

TEST(PjlSections, OutputMethodAndAuthentication) {
  RunSectionCases({
      {"secure print, hardened", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 3, j.hardSecurity = true; }, "OutputMethod", {"SecurePrint", "SecurePrintId"}},
      {"secure print", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 3; }, "OutputMethod", {"SecurePrint", "SecurePrintId", "SecPassword"}},
      {"box 7: no retention", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 7; }, "JobRetention", {}},
      {"box 7", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 7; }, "OutputMethod", {"SaveBox"}},
      {"box hold 8", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 8; }, "BoxHold", {"BoxNum", "BoxFileName"}},
      {"box hold, normal print", kNothing, "BoxHold", {}},
      {"e-mail off", kNothing, "EmailNotify", {"EmailNotifyOFF"}},
      {"access number", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "AccountTrackSetting", "Enable"); }, "AccessNumber", {"AccessNumber"}},
      {"access number, departments", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "AccountTrackSetting", "Enable"), Feature(m, "MultiDepartmentMng", "Enable"); }, "AccessNumber", {}},
      {"auth off, secure print", [](OEMDEV& s, PjlModel& m, PjlJobValues& j) { Feature(m, "UserAuthentication_M", "Enable"), j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_Dis"}}, s.nOutputMethod = 3; }, "UserAuthentication", {}},
      {"auth off", [](OEMDEV&, PjlModel& m, PjlJobValues& j) { Feature(m, "UserAuthentication_M", "Enable"), j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_Dis"}}; }, "UserAuthentication", {"UserAuthenticationOFF"}},
      {"auth not available", kNothing, "UserAuthentication", {"UserAuthenticationOFF"}},
      {"public user", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "UserAuthentication_M", "Enable"); }, "UserAuthentication", {"PublicUser", "PublicUserPassword", "UserAuthSVType_None"}},
      {"registered user, device", [](OEMDEV&, PjlModel& m, PjlJobValues& j) { Feature(m, "UserAuthentication_M", "Enable"), j.registeredUser = true, j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_Engin"}}; },
       "UserAuthentication", {"RecipientUser", "RecipientUserName", "RecipientPassword", "UserAuthSVType_None"}},
      {"registered user, server, hardened", [](OEMDEV&, PjlModel& m, PjlJobValues& j) { Feature(m, "UserAuthentication_M", "Enable"), j.registeredUser = true, j.hardSecurity = true, j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_GeneralSV"}}; },
       "UserAuthentication", {"RecipientUser", "RecipientUserName", "UserAuthSVType_Numb", "ServerSetting"}},
      {"registered user, interim server", [](OEMDEV&, PjlModel& m, PjlJobValues& j) { Feature(m, "UserAuthentication_M", "Enable"), Feature(m, "InterimAuthenticSetting", "Enable"), j.registeredUser = true, j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_InterSV"}}; },
       "UserAuthentication", {"RecipientUser", "Interim_SelectType_Flex", "Interim_ControlCount", "Interim_ScreenID"}},
      {"account track", kNothing, "AccountTrack", {"DepartmentName", "DepartmentPassword"}},
      {"account track off", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.devOptions = {{"DevAccountTrack", "DevAccountTrack_Dis"}}; }, "AccountTrack", {}},
      {"QZ driver", kNothing, "QzDriver", {"QzDriver"}},
      {"QZ driver, version 1", [](OEMDEV&, PjlModel& m, PjlJobValues&) { Feature(m, "QZPJLVer", "1"); }, "QzDriver", {}},
  });
}

// Keyword values of the settings family.
TEST(PjlSections, SettingsKeywords) {
  const struct {
    const char* keyword;
    Set set;
    bool ok;
    std::string value;
  } cases[] = {
      {"HolePunch", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bPunch = 1, s.nPunchNum = 2; }, true, "3"},
      {"HolePunch", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bPunch = 1, s.nPunchNum = 5; }, true, "OFF"},
      {"Staple", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bStaple = 1, s.nStapleMode = 4; }, true, "RIGHT1POINT"},
      {"Binding", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.bindingEdge = 5; }, true, "RIGHT"},
      {"InTray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDefaultSource = 258; }, true, "TRAY2"},
      {"OutputTray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nOutBin = 258; }, true, "UPPER"},
      {"OutputTray", [](OEMDEV&, PjlModel& m, PjlJobValues&) { m.outputTrays.clear(); }, false, ""},
      {"MediaType", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nMediaType = 258; }, true, "RECYCLED"},
      // Without the per-tray media capability weight and colour fail; with it a
      // weight that is not in the list gives an empty text.
      {"MediaWeight", kNothing, false, ""},
      {"MediaWeight", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "PaperSourceTraySetting", "Enable"), s.PTInfoAuto.nPaperWeight = 999; }, true, ""},
      {"FCTrayMediaWeight", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nFrontCoverTray = 7, s.PTInfoAuto.nPaperWeight = 999; }, true, "NOSET"},
      {"FCTrayMediaWeight", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nFrontCoverTray = 7, s.PTInfoAuto.nPaperWeight = 258; }, true, "NORMAL"},
      {"BCTrayMediaPrePunched", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nBackCoverTray = 0x7FFF, s.PTInfoAuto.nPaperPrePunched = 1; }, true, "ON"},
      {"FrontCoverTray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nFrontCoverTray = 0x7FFF, s.nDefaultSource = 257; }, true, "TRAY1"},
      {"FrontCoverTray", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nFrontCoverTray = 5; }, false, ""},
      {"CP_Pattern", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bStamp = 1, s.nStampType = 1, s.bTimeDate = 1, s.nTimeFormat = 1, s.bSerialNo = 1; }, true,
       "ARBITRARY,DATE,TIME,SERIALNUMBER,OFF,OFF,OFF,OFF"},
      {"CP_Pattern", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bTimeDate = 1; }, true, "DATE,OFF,OFF,OFF,OFF,OFF,OFF,OFF"},
      {"CP_Pattern2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCopyProtect = 1, s.bStamp = 1, s.bSerialNo = 1, s.bDistributionNumber = 1, s.bJobNumber = 1; }, true,
       "FIXED,SERIALNUMBER,NUMBERING,JOBID,OFF,OFF,OFF,OFF"},
      {"CP_PatIdx", [](OEMDEV& s, PjlModel& m, PjlJobValues&) { Feature(m, "CopyProtect", "TYPE2"), s.bCopyProtect = 1, s.bStamp = 1, s.nFixedStamp = 103; }, true, "3,0,0,0,0,0,0,0"},
      {"CP_Date", kNothing, false, ""},
      {"CP_Time2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bTimeDate = 1, s.CP_DateTime.wTimeFormat = 2; }, true, "OFF"},
      {"CP_Time2", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bTimeDate = 1, s.CP_DateTime.bTimeFormat = 1, s.CP_DateTime.wTimeFormat = 2; }, true, "TIME2"},
      {"CP_Density", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nCPE_SS_Density = -1; }, true, "DENSITYL1"},
      {"DPE_DateTimeDate", kNothing, false, ""},
      {"DPE_DateTimeDate", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.DateTimePageNo.bDateTime = 1, s.DPE_DateTime.wDateFormat = 3; }, true, "DATE4"},
      {"ImgShiftMFP_FrontH", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ImgShiftFronSide.nX = 25; }, true, "-25"},
      {"ImgShiftMFP_BackV", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ImgShiftBackSide.byVShift = 1, s.ImgShiftBackSide.nY = 7; }, true, "7"},
      {"CustomPaperWidthI", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.sizPaper.cx = 2100; }, true, "8268"},
      {"CustomPaperHeightM", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.sizPaper.cy = 9999; }, true, "4570"},
      {"Duplex", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDuplex = 3; }, true, "OFF"},
      {"ColAdj_Brightness", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ColorAdjustMFP.MatchAll.nBrightness = -7; }, true, "-7"},
      {"OutPaperSize", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outPaperName = "A4"; }, true, "A4"},
      {"OutPaperSize", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outPaperName = "A4", j.hasTabEntry = true, j.tabPaperKind = 1; }, true, "LETTERTAB"},
      // Passwords never go out in the clear: their commands are dropped.
      {"SecPassword", kNothing, false, ""},
      {"DepartmentPassword", kNothing, false, ""},
  };
  for (const auto& c : cases) {
    OEMDEV s = DefaultSettings();
    PjlModel m = SampleModel();
    PjlJobValues job = Job();
    job.settings = &s;
    job.model = &m;
    c.set(s, m, job);
    PjlPlaceholder p;
    p.keyword = c.keyword;
    std::string v = "stale";
    EXPECT_EQ(ResolvePjlKeyword(job, p, &v), c.ok) << c.keyword << " " << c.value;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.keyword;
    }
    // Settings keywords belong to the settings family.
    p.system = true;
    EXPECT_FALSE(ResolvePjlKeyword(job, p, &v)) << c.keyword;
  }
}

// The sample command file holds every section the header knows, and each of
// them writes well-formed PJL on the sample family.
TEST(PjlJob, SampleFamilyCarriesEverySection) {
  const CommandFile f = Sample();
  const auto* list = f.Table(CommandTableKind::kPjlStart);
  ASSERT_NE(list, nullptr);
  OEMDEV s = DefaultSettings();
  PjlModel m = SampleModel();
  for (const char* k : {"QZPJLVer", "EdgeType_op", "GlossyMode", "PrintPosition", "PaperArrangement", "PaperOption1", "MediaTypeDetail",
                        "SeparatePagePrint", "AccountTrackSetting", "UserAuthentication_M"})
    Feature(m, k, "Enable");
  Feature(m, "DateTimePage_DlgType", "TYPE1");
  Feature(m, "PageNumberType", "TYPE2");
  m.paperArrangements = {{"Arrange", 0, "SORT"}};
  PjlJobValues job = Job();
  job.settings = &s;
  job.model = &m;
  size_t sections = 0;
  for (const CommandSection& sec : *list) {
    if (sec.name.rfind("Embeded", 0) == 0) continue;
    std::vector<std::string> names;
    EXPECT_TRUE(PjlSectionCommands(sec.name, job, 9, &names)) << sec.name;
    // Every command a section writes is in the section.
    for (const std::string& n : names) EXPECT_NE(FindCommand(sec, n), nullptr) << sec.name << "/" << n;
    ++sections;
  }
  EXPECT_GT(sections, 100u);
  // A job with many settings on gives a well-formed header.
  s.bStaple = 1, s.nStapleMode = 3, s.bPunch = 1, s.nPunchNum = 2, s.bNup = 1, s.nNup = 2, s.nColorMatch = 2;
  s.bCopyProtect = 1, s.bStamp = 1, s.bTimeDate = 1, s.bSerialNo = 1, s.bHeadFooter = 1, s.bHFE_PrintHeader = 1;
  s.DateTimePageNo.bDateTime = 1, s.DateTimePageNo.bPageNo = 1, s.bImgShift = 1, s.ImgShiftFronSide.nX = 12;
  s.nDuplex = 2, s.nCopies = 3, s.bCollate = 1;
  job.outPaperName = "A4", job.outPaperId = 9;
  const std::string header = Join(BuildPjlJobHeader(f, job, 9));
  std::vector<PjlLine> lines;
  ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
  for (const char* line : {"@PJL SET STAPLE=LEFT1POINT\r\n", "@PJL SET PUNCH=3\r\n", "@PJL SET NUP=4\r\n", "@PJL SET DUPLEX=ON\r\n",
                           "@PJL SET PAPER=A4\r\n", "@PJL SET QTY_COLLATE=ON\r\n", "@PJL SET COPYPROTECT=ON\r\n",
                           "@PJL SET CPPATTERN=\"FIXED,DATE,SERIALNUMBER,OFF,OFF,OFF,OFF,OFF\"\r\n", "@PJL SET IMAGESHIFTFRONT=\"-12,0,0,0\"\r\n",
                           "@PJL SET TEXTHALFTONE=DETAIL\r\n", "@PJL SET MEDIASOURCE=AUTO\r\n", "@PJL SET LANG=ENGLISH\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
  // The password commands are not written.
  EXPECT_EQ(header.find("PASSWORD"), std::string::npos) << header;
}

// The colour-setting command lists of the sample model, and a damaged table
// that is read only as far as it lies inside the file.
TEST(PjlModelData, ColorSettingCommandLists) {
  const std::u16string path = W((fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_D.WRB").string());
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  ASSERT_NE(f, nullptr);
  std::vector<PjlColorList> lists;
  ReadColorSettingCommands(f, &lists);
  CloseModelDataFile(f);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].name, "Color_Auto");
  EXPECT_EQ(lists[2].name, "Color_Presen");
  ASSERT_EQ(lists[1].pairs.size(), 14u);
  EXPECT_EQ(lists[1].pairs[0], (std::pair<std::string, std::string>{"Img_RGBProf", "Img_sRGB"}));

  TempDir dir;
  const fs::path src = dir.path() / "m.txt", out = dir.path() / "m.WRB";
  std::ofstream(src) << "file model\ntable ColorSettingCommand record 168 nohead\n"
                        "  entry @0 str8[32] \"Color_Auto\" @32 u32 2000000 @36 rel32 40 @40 str8[32] \"A\" @72 str8[32] \"B\" @104 str8[32] \"C\" @136 str8[32] \"D\"\n"
                        "end\n";
  const int rc = std::system((std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + src.string() + "' '" + out.string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  f = OpenModelDataFile(W(out.string()).c_str());
  ASSERT_NE(f, nullptr);
  ReadColorSettingCommands(f, &lists);
  CloseModelDataFile(f);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].pairs.size(), 2u);  // the count is bounded by the file
}

// The identity texts the private settings carry, and the hand-offs of the
// user's print start that replace them.
TEST(PjlJob, IdentityFromSettingsAndHandoffs) {
  auto putWide = [](BYTE* record, size_t offset, const std::u16string& text) {
    std::memcpy(record + offset, text.data(), text.size() * 2);
  };
  OEMDEV s = DefaultSettings();
  BYTE* r = reinterpret_cast<BYTE*>(&s);
  putWide(r, 604, u"0042");
  putWide(r, 714, u"scan \"box\"");
  putWide(r, 776, u"12");
  putWide(r, 7072, u"alice");
  putWide(r, 7318, u"sales");
  r[7070] = 1;
  r[1108] = 3;
  BYTE auth[kUserAuthRecordBytes] = {};
  auth[0] = 2;  // a public user
  putWide(auth, 1, u"bob");
  putWide(auth, 246, u"audit");
  auth[347] = 7;
  BYTE setting[kUserSettingRecordBytes] = {};
  putWide(setting, 352, u"9999");
  const struct {
    const char* name;
    PjlHandoffs handoffs;
    std::string secureId, user, department;
    bool registered;
    int server;
  } cases[] = {
      {"settings alone", {}, "0042", "alice", "sales", true, 3},
      {"user hand-off", {auth, nullptr}, "0042", "bob", "audit", false, 7},
      {"secure-print hand-off", {nullptr, setting}, "9999", "alice", "sales", true, 3},
  };
  for (const auto& c : cases) {
    PjlJobValues job = Job();
    PjlIdentityFromSettings(s, c.handoffs, &job);
    EXPECT_EQ(job.securePrintId, c.secureId) << c.name;
    EXPECT_EQ(job.recipientUserName, c.user) << c.name;
    EXPECT_EQ(job.departmentName, c.department) << c.name;
    EXPECT_EQ(job.registeredUser, c.registered) << c.name;
    EXPECT_EQ(job.serverSetting, c.server) << c.name;
    EXPECT_EQ(job.boxNumber, "12") << c.name;
  }
  // A field without terminator ends at the field: the secure print id holds
  // at most 17 characters and never runs into the next field.
  putWide(r, 604, std::u16string(17, u'7'));
  PjlJobValues job = Job();
  PjlIdentityFromSettings(s, {}, &job);
  EXPECT_EQ(job.securePrintId, std::string(17, '7'));
  // On the sample family the box texts reach their commands without the
  // quote that would end their value.
  PjlModel m = SampleModel();
  job.settings = &s;
  job.model = &m;
  job.outputMethod = 8;
  const std::string header = Join(BuildPjlJobHeader(Sample(), job, 9));
  std::vector<PjlLine> lines;
  ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
  EXPECT_NE(header.find("@PJL SET BOXFILENAME=\"scan box\"\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET BOXNUMBER=12\r\n"), std::string::npos) << header;
}

// The begin-setup commands: which command of each BeginPage section the
// job's settings choose, and what the sample family writes.
TEST(BeginSetup, CommandsChosenBySettings) {
  const struct {
    const char* name;
    std::function<void(OEMDEV&, PjlModel&, BeginSetupJob&)> set;
    const char* section;
    std::string command;
  } cases[] = {
      {"DTP list here", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { s.nColorMatch = 4, m.colorLists.push_back({"Color_DTP", {{"Text_Halftone", "Text_UltraDetail"}}}); }, "BP_Text_Halftone", "Text_UltraDetail"},
      {"staple mode not offered", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { s.bStaple = 1, s.nStapleMode = 9, m.staples = {{"OneStapleLeftTop", 2, ""}}; }, "BP_Staple", "StapleOFF"},
      {"staple mode offered", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { s.bStaple = 1, s.nStapleMode = 2, m.staples = {{"OneStapleLeftTop", 2, ""}}; }, "BP_Staple", "OneStapleLeftTop"},
      {"one copy: uncollated", [](OEMDEV&, PjlModel& m, BeginSetupJob& j) { j.dmCollate = 1, j.dmCopies = 1, m.collates = {{"CollateOn", 1, ""}, {"CollateOff", 0, ""}}; }, "BP_Collate", "CollateOff"},
      {"collated copies", [](OEMDEV&, PjlModel& m, BeginSetupJob& j) { j.dmCollate = 1, j.dmCopies = 3, m.collates = {{"CollateOn", 1, ""}, {"CollateOff", 0, ""}}; }, "BP_Collate", "CollateOn"},
      {"downloaded text profile", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.nColorMatch = 8, s.nCharRGBColor = 300; }, "BP_Text_RGBProf", "Text_RGBProfDL"},
      {"text profile by table", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.nColorMatch = 8, s.nCharRGBColor = 131; }, "BP_Text_RGBProf", "Text_ColorMatchRGB"},
      {"graphics halftone", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.nColorMatch = 8, s.ColorGraphics.nScreen = 4; }, "BP_Graph_Halftone", "Graph_HalftoneImage"},
      // The colour-adjustment profile rows, per object when the objects are
      // adjusted each on its own; nothing when they are adjusted together.
      {"per-object RGB profile", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.ColorAdjustMFP.nMatchSettings = 1, s.nImageRGBColor = 128; }, "BP_Img_RGBProf", "ColAdj_AdobeRGB1998"},
      {"per-object downloaded RGB profile", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.ColorAdjustMFP.nMatchSettings = 1, s.nGraphicsRGBColor = 257; }, "BP_Graph_RGBProf", "ColAdj_RGBProf_DL02"},
      {"per-object RGB profile not in the rows", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.ColorAdjustMFP.nMatchSettings = 1, s.nCharRGBColor = 130; }, "BP_Text_RGBProf", ""},
      {"RGB profile, objects together", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.nCharRGBColor = 1; }, "BP_Text_RGBProf", ""},
      {"per-object simulation", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.ColorAdjustMFP.nMatchSettings = 1, s.nSimProfileMode = 5; }, "BP_SimulationProf", "ColAdj_Simu_DIC"},
      {"per-object downloaded simulation", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "ColorAdjustIccProf", "Enable"), s.ColorAdjustMFP.nMatchSettings = 1, s.nSimProfileMode = 128; }, "BP_SimulationProf", "ColAdj_SimuProf_DL01"},
      {"per-object destination", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.nMatchSettings = 1, s.nImageDestColor = 137; }, "BP_Img_DestProf", "ColAdj_DestProf_DL10"},
      {"per-object destination past the rows", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.nMatchSettings = 1, s.nImageDestColor = 138; }, "BP_Img_DestProf", ""},
      {"automatic destination", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.nMatchSettings = 1, s.nGraphDestColor = 0; }, "BP_Graph_DestProf", "ColAdj_DestAuto"},
      {"destination, objects together", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.nGraphDestColor = 0; }, "BP_Graph_DestProf", ""},
      {"no trapping on the model", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.bAutoTrapping = 1; }, "BP_AutoTrapping", ""},
      {"grey job: trapping off", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "AutoTrapping", "Enable"), s.bAutoTrapping = 1, s.nColorMode = 1; }, "BP_AutoTrapping", "AutoTrappingOFF"},
      {"black overprint", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "BlackOverPrint", "Enable"), Feature(m, "BlackOverPrint_op", "Enable"), s.bBlackOverPrint = 1, s.nBlackOverPrint = 1; }, "BP_BlackOverPrint", "BlackOverPrintTextAndGraphics"},
      {"four-edge binding, booklet", [](OEMDEV& s, PjlModel& m, BeginSetupJob& j) { Feature(m, "BindingEdge", "4Bind"), Feature(m, "BookletPrint", "Driver"), s.nDuplex = 3, j.landscapeSheet = true; }, "BP_BindingEdge", "ShortEdgeLeft"},
      {"four-edge binding, portrait", [](OEMDEV& s, PjlModel& m, BeginSetupJob&) { Feature(m, "BindingEdge", "4Bind"), s.nBinding = 7; }, "BP_BindingEdge", "ShortEdgeBottom"},
      {"brightness off the steps", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.MatchAll.nBrightness = 7; }, "BP_Brightness", "Brightness_PM0"},
      {"graphics auto colour adjust", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.nMatchSettings = 1, s.ColorAdjustMFP.EachEtcType2.Others.nScreen = 2; }, "BP_ColAdj_ScreenGraph", "OT_ScreenReso"},
      {"graphics colour adjust, all objects", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.ColorAdjustMFP.EachEtcType2.Others.nScreen = 2; }, "BP_ColAdj_ScreenGraph", ""},
      {"deferred media", [](OEMDEV& s, PjlModel&, BeginSetupJob&) { s.nOutPaperSize = 356; }, "BP_DeferredMediaSelection", "DeferredMediaSelectionOFF"},
      {"unknown section", kNothingSetup, "BP_Nothing", ""},
  };
  for (const auto& c : cases) {
    OEMDEV s = DefaultSettings();
    PjlModel m = SampleModel();
    BeginSetupJob job;
    job.settings = &s;
    job.model = &m;
    c.set(s, m, job);
    EXPECT_EQ(BeginSetupCommand(c.section, job), c.command) << c.name;
  }
  // On the sample family: the chosen texts in section order, a macro's parts
  // in place of its name, the custom paper keyword clamped to the range.
  OEMDEV s = DefaultSettings();
  PjlModel m = SampleModel();
  m.collates = {{"CollateOn", 1, ""}, {"CollateOff", 0, ""}};
  BeginSetupJob job;
  job.settings = &s;
  job.model = &m;
  job.paperKey = "A4";
  job.dmCollate = 1, job.dmCopies = 2;
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(job, k, v); };
  const std::string out = Join(BuildBeginSetup(Sample(), job, values));
  const size_t staple = out.find("<</Staple 0>> setpagedevice\n<</StapleDetails null>> setpagedevice\n");
  const size_t collate = out.find("%%BeginFeature: *Collate True\n");
  const size_t paper = out.find("%%BeginFeature: *PageSize A4\n<</PageSize [595 842]>> setpagedevice\n");
  EXPECT_NE(staple, std::string::npos) << out;
  EXPECT_NE(collate, std::string::npos) << out;
  EXPECT_NE(paper, std::string::npos) << out;
  EXPECT_LT(staple, collate);
  EXPECT_LT(collate, paper);
  std::string v;
  s.sizPaper.cx = 9999;
  EXPECT_TRUE(BeginPageKeyword(job, "CustomPaperWidthI", &v));
  EXPECT_EQ(v, "907");  // 3200 tenths of a millimetre in points
}

// The colour profile keywords of the begin-page commands: a profile's place
// in the device by its location code (downloaded profiles: codes 0 and 3;
// any other code fails the command) and its download name in the ANSI code
// page, cut to the placeholder's length.
TEST(BeginSetup, ColourProfileKeywords) {
  OEMDEV s = DefaultSettings();
  PjlModel m = SampleModel();
  BeginSetupJob job;
  job.settings = &s;
  job.model = &m;
  const auto values = [&](std::string_view k, std::string* v) { return BeginPageKeyword(job, k, v); };
  auto expand = [&](const std::string& stored) {
    std::string text;
    return ExpandBeginPageCommand(stored, values, &text) == ExpandResult::kWritten ? text : std::string("(dropped)");
  };
  // Fills a 41-unit name field, with its terminator when the text is shorter.
  auto name = [](WCHAR* field, const std::u16string& text) {
    std::fill(field, field + 41, u'\0');
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 41), field);
  };
  s.ImageRGBSc.dwSrcType = 0;
  s.SimProfile.dwSrcType = 3;
  s.DestProfile.dwSrcType = 1;
  name(s.ImageRGBSc.szDownloadName, u"Scanner RGB");
  name(s.GraphDestSc.szDownloadName, u"Coated paper, the name fills all the fiel");  // 41 units, no terminator
  EXPECT_EQ(expand("\"(%s{X(Img_RGBProfLocation),64}%s{X(Img_RGBProfDLName),40}) load\""),
            "(%disk0%Downloaded_Profiles/Scanner RGB) load");
  EXPECT_EQ(expand("\"%s{X(SimuProfLocation),64}\""), "%disk0%Downloaded_Profiles/");
  EXPECT_EQ(expand("\"(%s{X(DestProfLocation),64}) load\""), "(dropped)");
  EXPECT_EQ(expand("\"(%s{X(Graph_DestProfDLName),64})\""), "(Coated paper, the name fills all the fie)");
  EXPECT_EQ(expand("\"(%s{X(Graph_DestProfDLName),6})\""), "(Coated)");
  EXPECT_EQ(expand("\"(%s{X(Text_RGBProfDLName),40})\""), "()");
  std::string location;
  for (const INT32 code : {0, 3}) EXPECT_TRUE(BuildColorProfileLocation(code, &location)) << code;
  for (const INT32 code : {1, 2, 4, -1}) EXPECT_FALSE(BuildColorProfileLocation(code, &location)) << code;
  EXPECT_EQ(location, "");
}

// The header's user name: the job's owner when the system account renders.
TEST(PjlJob, SystemAccountGivesTheJobOwner) {
  const struct {
    std::u16string caller, owner, name;
  } cases[] = {
      {u"alice", u"bob", u"alice"}, {u"system", u"bob", u"bob"}, {u"SYSTEM", u"bob", u"bob"},
      {u"", u"bob", u"bob"},        {u"System", u"bob", u"System"}, {u"system", u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(PjlUserName(c.caller, c.owner), c.name);
}

}  // namespace
