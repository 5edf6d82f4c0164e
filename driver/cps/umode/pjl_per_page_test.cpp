// Per-page settings, the chapter list, the interim input controls and the
// per-sheet output-paper command of the PJL job header. Headers are judged
// by the independent PJL checker of pjl_checker.h.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_file.h"
#include "model_data_file.h"
#include "out_paper_command.h"
#include "password_cipher.h"
#include "pjl_checker.h"
#include "pjl_cipher.h"
#include "pjl_interim.h"
#include "pjl_job.h"
#include "pjl_per_page.h"
#include "pjl_sections.h"
#include "pjl_values.h"
#include "stored_cipher.h"

namespace fs = std::filesystem;
using pjlcheck::CheckPjlHeader;
using pjlcheck::PjlLine;

namespace {

constexpr size_t kEntryBytes = 574;

// One entry of a per-page list.
struct EntrySpec {
  // The defaulted parameters let a case give just the leading values in braces. What is left out
  // means a print entry on the job's own tray (0x7FFF), without staples, punching, tab or inserted
  // sheets.
  EntrySpec(std::u16string pages, INT32 kind = 1, INT32 tray = 0x7FFF, INT16 staple = 0, INT16 punch = 0, INT32 last = 0,
            INT32 tabFlag = 0, std::u16string tabText = u"", INT16 inserted = 0)
      : pages(std::move(pages)), kind(kind), tray(tray), staple(staple), punch(punch), last(last), tabFlag(tabFlag),
        tabText(std::move(tabText)), inserted(inserted) {}
  std::u16string pages;
  INT32 kind;
  INT32 tray;
  INT16 staple, punch;
  INT32 last;
  INT32 tabFlag;
  std::u16string tabText;
  INT16 inserted;
};

// A list block as the plug-in holds it: the 82-byte block, then its entries,
// the block's entry pointer aimed at them.
class ListBlock {
 public:
  // The vector starts zeroed, so bytes not written below read as 0. The block holds a pointer into
  // its own buffer: a copy of the object would still point at the entries of the original, which
  // the count check further down makes use of with a bare copy of the first 82 bytes.
  explicit ListBlock(const std::vector<EntrySpec>& entries, INT32 tabPaperKind = 9, INT32 tabsPerSet = 5)
      : bytes_(82 + entries.size() * kEntryBytes) {
    const DWORD count = DWORD(entries.size());
    std::memcpy(&bytes_[34], &count, 4);
    BYTE* rows = bytes_.data() + 82;
    std::memcpy(&bytes_[38], &rows, sizeof rows);
    std::memcpy(&bytes_[46], &tabPaperKind, 4);
    std::memcpy(&bytes_[46 + 16], &tabsPerSet, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
      BYTE* e = rows + i * kEntryBytes;
      const EntrySpec& x = entries[i];
      // At most 32 characters are taken, which fill bytes 0 to 63 and leave 64 and 65 zero as the
      // terminator before the kind at 66. Longer texts are cut without notice.
      std::memcpy(e, x.pages.data(), std::min<size_t>(x.pages.size(), 32) * 2);
      std::memcpy(e + 66, &x.kind, 4);
      std::memcpy(e + 70, &x.tray, 4);
      std::memcpy(e + 74, &x.staple, 2);
      std::memcpy(e + 76, &x.punch, 2);
      std::memcpy(e + 78, &x.last, 4);
      std::memcpy(e + 82, &x.tabFlag, 4);
      std::memcpy(e + 86, x.tabText.data(), std::min<size_t>(x.tabText.size(), 192) * 2);
      std::memcpy(e + 568, &x.inserted, 2);
    }
  }
  const BYTE* data() const { return bytes_.data(); }

 private:
  std::vector<BYTE> bytes_;
};

// Id 300 is set up so that the two parameter forms can be told apart: its key "Thick1_2nd" leads
// to PAPER and THICK in the value table, while its text in the model's list is "THICK PUNCHED".
// The value 257 appears both as a tray and as a media type; the two lists are searched separately,
// so they do not clash.
PjlModel Model() {
  PjlModel m;
  m.trayNames = {{"InTrayAuto", 7, "AUTO"}, {"InTray1", 257, "TRAY1"}, {"InTray2", 258, "TRAY2"}, {"PITray1", 1001, "PI1"}, {"PITray2", 1002, "PI2"}};
  m.mediaTypes = {{"Thick1_2nd", 300, "THICK PUNCHED"}, {"Plain", 257, "PLAIN"}};
  m.mediaWeights = {{"Heavy", 400, "HEAVY"}};
  m.mediaColors = {{"Blue", 500, "BLUE"}};
  m.inTrays = {{"InTrayAuto", 7, "AUTO"}, {"InTray1", 257, "TRAY1"}};
  m.outputTrays = {{"OutBinAuto", 0, "AUTO"}};
  m.punchUnit = m.perPagePunch = true;
  return m;
}

// Matches Model(): the default source 7 is its automatic tray, so an entry on 0x7FFF writes AUTO,
// and the record of tray 257 holds the ids 300, 400 and 500 of its media lists. The automatic
// tray's own record stays zero, an id the model does not list, which is why AUTO entries show
// PAPER, NORMAL and NONE.
OEMDEV Settings() {
  OEMDEV s{};
  s.nOrientation = 1;
  s.nDuplex = 1;
  s.nDefaultSource = 7;
  s.CoverMFP.bUsePerPageSet = 1;
  s.PTInfoEach[0].nValue = 257;
  s.PTInfoEach[0].nPaperType2 = 300;
  s.PTInfoEach[0].nPaperWeight = 400;
  s.PTInfoEach[0].nPaperColor = 500;
  s.PTInfoEach[0].nPaperPrePunched = 1;
  return s;
}

PjlPlaceholder Key(const char* keyword, DWORD length = 255) {
  PjlPlaceholder p;
  p.keyword = keyword;
  p.maxLength = length;
  return p;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x;
  return s;
}

// The process id keeps test programs that run side by side apart, the counter separate directories
// within one program.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("zemraa_g_pps_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Compiles the source with the wrbc tool and loads the result. The directory is gone when the
// function returns, so the CommandFile must hold its data by itself. The path is widened character
// by character, which is right for ASCII paths only.
CommandFile CompileAndLoad(const std::string& source) {
  TempDir dir;
  const fs::path in = dir.path() / "src.txt", out = dir.path() / "X_M.WRB";
  std::ofstream(in, std::ios::binary) << source;
  const int rc = std::system((std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "'").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << source;
  CommandFile f;
  const std::string path = out.string();
  EXPECT_TRUE(LoadCommandFile(std::u16string(path.begin(), path.end()).c_str(), &f));
  return f;
}

CommandFile Sample() {
  CommandFile f;
  const std::string path = (fs::path(ZEMRA_PACKAGE_DIR) / "ZEMRAA_M.WRB").string();
  EXPECT_TRUE(LoadCommandFile(std::u16string(path.begin(), path.end()).c_str(), &f));
  return f;
}

// ---------------------------------------------------------------------------
// Page lists: parsed, sorted, renumbered for inserted sheets, front entries
// first.

TEST(PerPage, PageListsAreRenumberedForInsertedSheets) {
  struct Case {
    const char* name;
    int mode;
    std::vector<EntrySpec> entries;
    std::vector<std::string> lists;  // per slot, in the order written
    std::vector<INT32> kinds;
  };
  // In mode 0 a kind 0 tab sheet comes out after its page: that of page 3 becomes page 4, 5-6
  // becomes 6-7, and its output kind changes from 0 to 1. Mode 2 puts a kind 4 tab at its own page
  // instead, so page 2 stays 2 and 2-4 becomes 3-5. A front sheet is written F and moves to slot
  // 0, ahead of an entry that stood before it in the list.
  const std::vector<Case> cases = {
      {"plain ranges stay", 0, {{u"2,5-7", 1, 257}}, {"2,5-7"}, {1}},
      {"tab sheet before page 3 moves later pages on", 0,
       {{u"3", 0, 0x7FFF, 0, 0, 0, 1, u"Tab A"}, {u"5-6", 1}}, {"4", "6-7"}, {1, 1}},
      {"kind 0 without text inserts nothing", 0, {{u"3", 0}, {u"5-6", 1}}, {"3", "5-6"}, {0, 1}},
      {"kind 4 without text before page 1 is the front sheet", 0, {{u"4", 1}, {u"1", 4}}, {"F", "4"}, {4, 1}},
      {"a front range", 0, {{u"1-3", 4}}, {"F-2"}, {4}},
      {"empty items are skipped, an empty list stays empty", 0, {{u",2,,", 1}, {u"", 2}}, {"2", ""}, {1, 0}},
      {"mode 2: kind 4 with the tab flag inserts at its page", 2,
       {{u"2", 4, 0x7FFF, 0, 0, 0, 1, u"T"}, {u"2-4", 1}}, {"2", "3-5"}, {1, 1}},
      {"mode 2: kind 4 without the tab flag is the front sheet", 2, {{u"3", 1}, {u"1", 4}}, {"F", "3"}, {4, 1}},
      {"other modes have no front sheet", 5, {{u"1", 4}}, {"0"}, {4}},
  };
  for (const Case& c : cases) {
    ListBlock block(c.entries);
    PjlPerPageState st;
    ASSERT_TRUE(BuildPerPageState(ReadPerPageList(block.data()), c.mode, &st)) << c.name;
    EXPECT_EQ(st.pageLists, c.lists) << c.name;
    EXPECT_EQ(st.outputKinds, c.kinds) << c.name;
  }
  // No list, or a count beyond what a list may hold: nothing to write.
  PjlPerPageState st;
  EXPECT_FALSE(BuildPerPageState(ReadPerPageList(nullptr), 0, &st));
  ListBlock bad({{u"1", 1}});
  // The copied pointer still aims at the entries of `bad`, so the count of 100000 alone is what
  // makes the list come back empty.
  std::vector<BYTE> copy(bad.data(), bad.data() + 82);
  const DWORD huge = 100000;
  std::memcpy(&copy[34], &huge, 4);
  EXPECT_EQ(ReadPerPageList(copy.data()).count, 0u);
}

// The largest list a job may hold, every entry full of ranges up to any page
// number: the state and the chapter list are built, and stay bounded.
TEST(PerPage, LargestListStaysBounded) {
  std::vector<EntrySpec> entries;
  // The text with ranges has 29 characters and fits; the one with single pages has 38 and is cut
  // by ListBlock at 32, right after the 14. Kinds run through 0 to 4 and the tab flag alternates,
  // so inserted sheets, front sheets and plain entries mix.
  for (int i = 0; i < 256; ++i)
    entries.emplace_back(i % 3 ? u"1-99999999999,2,3-4,5,6,7-8,9" : u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", i % 5, 0x7FFF, 0, 0, 0, i % 2,
                         u"T");
  ListBlock block(entries);
  const PerPageList list = ReadPerPageList(block.data());
  ASSERT_EQ(list.count, 256u);
  for (int mode : {0, 2}) {
    PjlPerPageState st;
    ASSERT_TRUE(BuildPerPageState(list, mode, &st));
    ASSERT_EQ(st.pageLists.size(), 256u);
    for (const std::string& t : st.pageLists) EXPECT_LE(t.size(), 120u) << t;
    // The capacity includes the terminator, so the text has to stay below 1024 characters even
    // though the range alone asks for far more.
    const std::string chapter = FormatChapterPageList(list, mode, u"1-99999999999,5", 1024);
    EXPECT_LT(chapter.size(), 1024u);
    EXPECT_FALSE(chapter.empty());
  }
}

// The thirteen fields of an entry, by keyword.
TEST(PerPage, ParameterFields) {
  struct Case {
    const char* name;
    EntrySpec entry;
    std::function<void(OEMDEV&, PjlModel&, PjlJobValues&)> set;
    const char* keyword;
    std::string value;
  };
  auto none = [](OEMDEV&, PjlModel&, PjlJobValues&) {};
  // Some results to trace: tray 257 holds id 300, so the table gives PAPER,THICK,NONE. Staple 255
  // stays OFF with mode 3 as `bStaple` is not set, while staple 1 uses mode 4 regardless and gives
  // RIGHT1POINT. Hole settings 8 and 11 give 3 and 4. A kind 2 entry has ON in the duplex field
  // though the job is single-sided. Tray 1001 has a record but is an inserter and tray 258 has
  // none; both write NOSET.
  const std::vector<Case> cases = {
      {"tray 1, media by the value table", {u"2,5-7", 1, 257, 0, 0, 1}, none, "PPSParam2",
       "PRINT,LEFT,OFF,TRAY1,PAPER,THICK,NONE,OFF,NONE,OFF,OFF,END,2,5-7"},
      {"pre-printed column", {u"2", 1, 257}, none, "PPSMediaPrePrinted", "ON"},
      {"document tray, media not in the table", {u"2", 2}, [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.bindingEdge = 17; },
       "PPSParam2", "PRINT,TOP,ON,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,2"},
      {"blank sheet, duplex job", {u"4", 3}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nDuplex = 2; }, "PPSParam2",
       "PRINT,LEFT,ON,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,4"},
      {"kind 0 stays blank", {u"4", 0}, none, "PPSParam2", "BLANK,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,4"},
      {"15 tabs", {u"4", 1, 0x7FFF, 0, 0, 0, 1, u"x"}, [](OEMDEV&, PjlModel&, PjlJobValues&) {}, "PPSParam2",
       "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,TAB15,OFF,OFF,CONT,4"},
      {"staple as the job: centre", {u"1", 1, 0x7FFF, 255}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bCenterStapleFold = 1; },
       "PPSParam2", "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,CENTER,OFF,CONT,1"},
      {"staple as the job: off without stapling", {u"1", 1, 0x7FFF, 255}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nStapleMode = 3; },
       "PPSParam2", "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,1"},
      {"staple mode of the job, explicit punch", {u"1", 1, 0x7FFF, 1, 1}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nStapleMode = 4, s.nPunchNum = 8; },
       "PPSParam2", "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,RIGHT1POINT,3,CONT,1"},
      {"explicit staple", {u"1", 1, 0x7FFF, 264, 255}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bPunch = 1, s.nPunchNum = 11; },
       "PPSParam2", "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,ANY2POINT,4,CONT,1"},
      {"no punch unit", {u"1", 1, 0x7FFF, 0, 1}, [](OEMDEV& s, PjlModel& m, PjlJobValues&) { s.nPunchNum = 5, m.punchUnit = false; },
       "PPSParam2", "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF,CONT,1"},
      {"media texts of the model's lists", {u"2", 1, 257}, none, "PPSParam",
       "PRINT,LEFT,OFF,TRAY1,THICK PUNCHED,HEAVY,BLUE,ON,NONE,OFF,OFF,CONT,2"},
      {"post-inserter tray", {u"2", 1, 1001}, [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.PTInfoEach[1].nValue = 1001; }, "PPSParam",
       "PRINT,LEFT,OFF,PI1,NOSET,NOSET,NOSET,OFF,NONE,OFF,OFF,CONT,2"},
      {"tray without a record", {u"2", 1, 258}, none, "PPSParam", "PRINT,LEFT,OFF,TRAY2,NOSET,NOSET,NOSET,OFF,NONE,OFF,OFF,CONT,2"},
      {"inserted sheets", {u"2", 1, 258, 0, 0, 0, 0, u"", 3}, none, "PPSInsertPages", "3"},
      {"index", {u"2", 1}, none, "PPSIndex", "1"},
      {"index plus 3", {u"2", 1}, none, "PPSIndex3", "3"},
  };
  for (const Case& c : cases) {
    OEMDEV s = Settings();
    PjlModel m = Model();
    PjlJobValues job;
    job.settings = &s;
    job.model = &m;
    // Runs after the pointers are set; the job sees the changes since it refers to `s` and `m`
    // rather than holding copies. Both are made anew for each case, so no change carries over.
    c.set(s, m, job);
    ListBlock block({c.entry}, 9, 15);
    PjlPerPageState st;
    ASSERT_TRUE(BuildPerPageState(ReadPerPageList(block.data()), 0, &st)) << c.name;
    std::string v;
    bool ok = false;
    ASSERT_TRUE(ResolvePerPageKeyword(job, &st, Key(c.keyword), &v, &ok)) << c.name;
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  // 16 tabs per set are no tab count; one inserted sheet fails its keyword;
  // outside the per-page commands the entry keywords fail.
  OEMDEV s = Settings();
  PjlModel m = Model();
  PjlJobValues job;
  job.settings = &s, job.model = &m;
  // One entry serves two checks: 16 tabs per set lie beyond the 15 that TabText accepts, so the
  // tab field is NONE in spite of the flag, and one inserted sheet is below the two that
  // PPSInsertPages asks for.
  ListBlock block({{u"1", 1, 0x7FFF, 0, 0, 0, 1, u"t", 1}, {u"2", 1}}, 9, 16);
  PjlPerPageState st;
  ASSERT_TRUE(BuildPerPageState(ReadPerPageList(block.data()), 0, &st));
  std::string v;
  bool ok = true;
  ASSERT_TRUE(ResolvePerPageKeyword(job, &st, Key("PPSParam2"), &v, &ok));
  EXPECT_EQ(v.substr(0, v.find(",CONT")), "PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,OFF,OFF");
  ASSERT_TRUE(ResolvePerPageKeyword(job, &st, Key("PPSInsertPages"), &v, &ok));
  EXPECT_FALSE(ok);
  st.current = 1;
  ASSERT_TRUE(ResolvePerPageKeyword(job, &st, Key("PPSIndex2"), &v, &ok));
  EXPECT_EQ(v, "3");
  // PPSIndex is not in this list because it answers without a state, counting from slot 0.
  for (const char* k : {"PPSParam", "PPSParam2", "PPSMediaPrePrinted", "PPSInsertPages"}) {
    ASSERT_TRUE(ResolvePerPageKeyword(job, nullptr, Key(k), &v, &ok)) << k;
    EXPECT_FALSE(ok) << k;
  }
  EXPECT_FALSE(ResolvePerPageKeyword(job, &st, Key("Copies"), &v, &ok));
}

TEST(PerPage, ChapterPagesFollowTheirPages) {
  struct Case {
    const char* name;
    std::u16string chapter;
    std::vector<EntrySpec> entries;
    size_t capacity;
    std::string value;
  };
  // In the capacity cases, 10 holds "1,2,3,4,5" with nine characters and a terminator, and another
  // ",6" would need 12. 30 holds three eight-digit pages with two commas, 26 characters; a fourth
  // page would make 35. With the tab sheet taking page 3, the chapter at page 4 moves to 5.
  const std::vector<Case> cases = {
      {"ranges and single pages", u"1-3,7", {}, 1024, "1,2,3,7"},
      {"order does not matter", u"7,1-3", {}, 1024, "1,2,3,7"},
      {"empty", u"", {}, 1024, ""},
      // The tab sheet of page 2 is inserted as page 3: chapters after it move
      // on, and its own page is no chapter.
      {"chapters after an inserted sheet move on", u"1,4", {{u"2", 0, 0x7FFF, 0, 0, 0, 1, u"T"}}, 1024, "1,5"},
      {"the inserted sheet's page is no chapter", u"2-4", {{u"2", 0, 0x7FFF, 0, 0, 0, 1, u"T"}}, 1024, "2,4"},
      {"only whole items that fit", u"1-20", {}, 10, "1,2,3,4,5"},
      // A range up to any page number costs only what it writes.
      {"a huge range", u"99999990-99999999999", {}, 30, "99999990,99999991,99999992"},
  };
  for (const Case& c : cases) {
    ListBlock block(c.entries);
    EXPECT_EQ(FormatChapterPageList(ReadPerPageList(c.entries.empty() ? nullptr : block.data()), 0, c.chapter, c.capacity), c.value)
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// The header: the embedded handlers write one command per entry.

TEST(PerPage, EmbeddedHandlersWriteOneCommandPerEntry) {
  // Each letter marks a section, so the result shows which ones were used. Embeded_1 and
  // Embeded_01 both count as the first handler and run through the entries in turn, giving A1;A2;
  // and then B1;B2;. C is written for the second entry only, since the first inserts no sheets.
  // The numbers 0, 3 and 11, the bare name and the API form write nothing. The sections are found
  // under the spelling used here.
  const CommandFile f = CompileAndLoad(
      "file command\ntable PJL_StartCommand sections\n"
      "  section Embeded_1\n    command PerPageSet \"A%s{SET(PPSIndex),3,,};\"\n"
      "  section Embeded_01\n    command PerPageSet \"B%s{SET(PPSIndex),3,,};\"\n"
      "  section Embeded_2\n    command PerPageSet \"C%s{SET(PPSInsertPages),3,,};\"\n"
      "  section Embeded_3\n    command PerPageSet \"D;\"\n"
      "  section Embeded_0\n    command PerPageSet \"E;\"\n"
      "  section Embeded_11\n    command PerPageSet \"F;\"\n"
      "  section Embeded\n    command PerPageSet \"G;\"\n"
      "  section Embeded_1\n    command PerPageSet \"H%s{API(PPSIndex),3,,};\"\n"
      "end\n");
  OEMDEV s = Settings();
  PjlModel m = Model();
  PjlJobValues job;
  job.settings = &s, job.model = &m;
  ListBlock block({{u"1", 1}, {u"3", 1, 0x7FFF, 0, 0, 0, 0, u"", 2}});
  job.interSheetList = block.data();
  EXPECT_EQ(Join(BuildPjlJobHeader(f, job, 9)), "A1;A2;B1;B2;C2;");
  // The list alone is not enough: with the switch off nothing is written, and below, with the
  // switch on again, nothing is written without a list.
  s.CoverMFP.bUsePerPageSet = 0;
  EXPECT_EQ(Join(BuildPjlJobHeader(f, job, 9)), "");
  s.CoverMFP.bUsePerPageSet = 1;
  job.interSheetList = nullptr;
  EXPECT_EQ(Join(BuildPjlJobHeader(f, job, 9)), "");
}

// The sample family: a job with a per-page list and a chapter list gives a
// well-formed header that carries each entry.
TEST(PerPage, SampleHeaderCarriesTheList) {
  const CommandFile f = Sample();
  OEMDEV s = Settings();
  s.bChapterMode = 1;
  const std::u16string chapter = u"1,5";
  // No terminator is copied; the rest of the array is zero because Settings() value-initialises
  // the structure.
  std::memcpy(s.szChapterPage, chapter.data(), chapter.size() * 2);
  PjlModel m = Model();
  PjlJobValues job;
  job.userName = "alice", job.jobName = "a.pdf", job.date = "20261217";
  job.settings = &s, job.model = &m;
  // The tab text holds quotes, a line break and @PJL, so it would break the header's lines if it
  // got there unchanged. The tab sheet of page 3 comes out as page 4, which moves 5-6 to 6-7 and
  // the chapter at 5 to 6; kind 0 turns into a printing one, hence PRINT in the first line.
  ListBlock block({{u"3", 0, 257, 0, 0, 0, 1, u"Tab \"one\"\r\n@PJL"}, {u"5-6", 1, 0x7FFF, 261, 0, 1}});
  job.interSheetList = block.data();
  const std::string header = Join(BuildPjlJobHeader(f, job, 9));
  std::vector<PjlLine> lines;
  ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
  for (const char* line : {"@PJL SET PERPAGE1=\"PRINT,LEFT,OFF,TRAY1,PAPER,THICK,NONE,OFF,TAB5,OFF,OFF,CONT,4\"\r\n",
                           "@PJL SET PERPAGEPREPRINTED1=ON\r\n",
                           "@PJL SET PERPAGE2=\"PRINT,LEFT,OFF,AUTO,PAPER,NORMAL,NONE,OFF,NONE,LEFT1POINT,OFF,END,6-7\"\r\n",
                           "@PJL SET PERPAGEMEDIA1=\"PRINT,LEFT,OFF,TRAY1,THICK PUNCHED,HEAVY,BLUE,ON,TAB5,OFF,OFF,CONT,4\"\r\n",
                           "@PJL SET CHAPTERPAGES=\"1,6\"\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
}

// ---------------------------------------------------------------------------
// Interim input controls.

// A record with its controls: type, date kind and plain slot values (the
// test's slot reader returns the slot bytes as they stand).
struct ControlSpec {
  // A slot is a byte offset within the 440-byte control and the text to put there: 36 for a plain
  // value, 37 and on for the parts of a date, whose kind takes byte 36.
  ControlSpec(std::string id, BYTE type, BYTE dateKind = 0, std::vector<std::pair<size_t, std::string>> slots = {})
      : id(std::move(id)), type(type), dateKind(dateKind), slots(std::move(slots)) {}
  std::string id;
  BYTE type;
  BYTE dateKind;
  std::vector<std::pair<size_t, std::string>> slots;
};

// At most ten controls fit: they start at 40 and take 440 bytes each, so ten end at 40 + 4400 =
// 4440, where the screen id begins. `count` is written as given and need not agree with the number
// of controls, which lets a test claim more or fewer.
std::unique_ptr<BYTE[]> Record(const std::vector<ControlSpec>& controls, INT16 count, const std::string& screen) {
  // Exactly the record's size on the heap, so a read past it is caught.
  std::unique_ptr<BYTE[]> r(new BYTE[kInterimRecordBytes]());
  std::memcpy(r.get() + 36, &count, 2);
  for (size_t i = 0; i < controls.size(); ++i) {
    BYTE* c = r.get() + 40 + i * 440;
    std::memcpy(c, controls[i].id.data(), std::min<size_t>(controls[i].id.size(), 32));
    c[32] = controls[i].type;
    // Has to come before the slots. Byte 36 is also where a string's value starts, and writing the
    // kind afterwards would put a zero over its first character.
    c[36] = controls[i].dateKind;
    for (const auto& [at, text] : controls[i].slots) std::memcpy(c + at, text.data(), text.size());
  }
  std::memcpy(r.get() + 4440, screen.data(), std::min<size_t>(screen.size(), 32));
  return r;
}

// strnlen stops at the slot's length, so a text that fills its slot needs no terminator.
std::string PlainSlot(const BYTE* control, size_t at, DWORD bytes, size_t) {
  const char* p = reinterpret_cast<const char*>(control + at);
  return std::string(p, strnlen(p, bytes));
}

TEST(Interim, ControlsAndValues) {
  const auto rec = Record({{"Name", 1, 0, {{36, "a \"quoted\"\r\nline"}}},
                           {"Count", 2, 0, {{36, "-42"}}},
                           {"Agree", 3, 0, {{36, "1"}}},
                           {"When", 4, 4, {{37, "2026"}, {56, "3"}, {76, "5"}, {96, "7"}, {116, "9"}, {136, "-5"}, {156, "30"}}},
                           {"Pick", 6, 0, {{36, "opt2"}}},
                           {"Bad date", 4, 0, {}},
                           {"Plain zone", 4, 4, {{136, "0"}, {156, "15"}}}},
                          7, std::string(32, 'S'));
  PjlInterimRecord r;
  ReadPjlInterimRecord(rec.get(), PlainSlot, &r);
  struct Case {
    int control;
    const char* keyword;
    bool ok;
    std::string value;
  };
  // Control indexes count from 0 while InpControlNumber counts from 1, so index 2 gives 3. Date
  // parts are padded to two digits and the zone's minutes take the sign of its hours: -5 and 30
  // become -05 and -30. Quotes, carriage returns and line feeds are dropped from strings. Date
  // kind 0 has no type name, yet its year is an empty value and not a failure; index 9 lies beyond
  // the count of 7.
  const std::vector<Case> cases = {
      {0, "InpControlCount", true, "7"},     {2, "InpControlNumber", true, "3"},
      {0, "InpControlID", true, "Name"},     {0, "InpControlType", true, "STRING"},
      {0, "InpStringValue", true, "a quotedline"},
      {1, "InpControlType", true, "NUMERIC"}, {1, "InpNumericValue", true, "-42"},
      {2, "InpControlType", true, "TOGGLE"},  {2, "InpToggleValue", true, "true"},
      {3, "InpControlType", true, "DATEANDTIME4"}, {3, "InpDateTimeYear", true, "2026"},
      {3, "InpDateTimeMonth", true, "03"},   {3, "InpDateTimeDay", true, "05"},
      {3, "InpDateTimeHour", true, "07"},    {3, "InpDateTimeMinute", true, "09"},
      {3, "InpDateTimeTZHour", true, "-05"}, {3, "InpDateTimeTZMinute", true, "-30"},
      {4, "InpControlType", true, "STATICSELECT"}, {4, "InpSelectionID", true, "opt2"},
      {5, "InpControlType", false, ""},      {5, "InpDateTimeYear", true, ""},
      {6, "InpDateTimeTZHour", true, "00"},  {6, "InpDateTimeTZMinute", true, "15"},
      {9, "InpControlID", false, ""},
      // The screen id fills its whole field: read to the field's end and no
      // further (the record ends there).
      {0, "InterimScreenID", true, std::string(32, 'S')},
  };
  for (const Case& c : cases) {
    // The stale text and the inverted flag make a resolver that leaves either untouched fail the
    // check.
    std::string v = "stale";
    bool ok = !c.ok;
    ASSERT_TRUE(ResolveInterimKeyword(&r, c.control, Key(c.keyword), &v, &ok)) << c.keyword;
    EXPECT_EQ(ok, c.ok) << c.control << " " << c.keyword;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.control << " " << c.keyword;
    }
  }
  std::string v;
  bool ok = true;
  EXPECT_FALSE(ResolveInterimKeyword(&r, 0, Key("Copies"), &v, &ok));
  ASSERT_TRUE(ResolveInterimKeyword(nullptr, 0, Key("InpControlCount"), &v, &ok));
  EXPECT_FALSE(ok);
}

TEST(Interim, GroupWritesTenControlsAtMost) {
  struct Case {
    const char* name;
    std::vector<ControlSpec> controls;
    INT16 count;
    std::vector<std::string> commands;  // between the opening and closing commands
  };
  // Holds ten controls in spite of its name, as many as a record has room for; the count of 12
  // comes from the record's own field.
  std::vector<ControlSpec> twelve(10, ControlSpec{"t", 1});
  std::vector<std::string> tenStrings;
  for (int i = 0; i < 10; ++i) tenStrings.insert(tenStrings.end(), {"Interim_ControlID", "Interim_ControlType", "Interim_String"});
  // A string control adds three commands: id, type and value. Date kind 3 adds hour and minute
  // after id and type, kind 2 year, month and day. A count of -3 is treated as none, so just the
  // opening and closing commands remain.
  const std::vector<Case> cases = {
      {"count 12: the first ten", twelve, 12, tenStrings},
      {"time only", {{"t", 4, 3}}, 1, {"Interim_ControlID", "Interim_ControlType", "Interim_Hour", "Interim_Minute"}},
      {"date only", {{"d", 4, 2}}, 1, {"Interim_ControlID", "Interim_ControlType", "Interim_Year", "Interim_Month", "Interim_Day"}},
      {"types 7 and 8 write no value", {{"a", 7}, {"b", 8}}, 2,
       {"Interim_ControlID", "Interim_ControlType", "Interim_ControlID", "Interim_ControlType"}},
      {"negative count", {{"a", 1}}, -3, {}},
      {"all zero", {}, 0, {}},
  };
  for (const Case& c : cases) {
    const auto rec = Record(c.controls, c.count, "");
    PjlInterimRecord r;
    ReadPjlInterimRecord(rec.get(), PlainSlot, &r);
    OEMDEV s{};
    PjlModel m;
    m.features = {{"UserAuthentication_M", "Enable"}, {"InterimAuthenticSetting", "Enable"}};
    PjlJobValues job;
    job.settings = &s, job.model = &m;
    job.registeredUser = true;
    job.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_InterSV"}};
    job.interim = &r;
    std::vector<std::string> names;
    ASSERT_TRUE(PjlSectionCommands("UserAuthentication", job, 9, &names)) << c.name;
    std::vector<std::string> expected = {"RecipientUser", "Interim_SelectType_Flex", "Interim_ControlCount"};
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    expected.push_back("Interim_ScreenID");
    EXPECT_EQ(names, expected) << c.name;
  }
}

// The sample family's interim group: each control's commands carry that
// control's number and values, and the whole header stays well-formed
// whatever the server's texts hold.
TEST(Interim, SampleHeader) {
  const CommandFile f = Sample();
  // The project text would end its quoted value and start a new PJL line; with the quote and the
  // line break dropped it stays inside one value as x@PJL EOJ. The escape character of the screen
  // id is dropped too. Its literal is split because \x1b9 would be read as a single hexadecimal
  // escape.
  const auto rec = Record({{"Project", 1, 0, {{36, "x\"\r\n@PJL EOJ"}}}, {"Day", 4, 2, {{37, "2027"}, {56, "1"}, {76, "2"}}}}, 2,
                          "Screen\x1b" "9");
  PjlInterimRecord r;
  ReadPjlInterimRecord(rec.get(), PlainSlot, &r);
  OEMDEV s{};
  s.nDuplex = 1;
  PjlModel m;
  m.features = {{"UserAuthentication_M", "Enable"}, {"InterimAuthenticSetting", "Enable"}};
  PjlJobValues job;
  job.userName = "alice", job.jobName = "a.pdf", job.date = "20261217";
  job.settings = &s, job.model = &m;
  job.registeredUser = true;
  job.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_InterSV"}};
  job.interim = &r;
  const std::string header = Join(BuildPjlJobHeader(f, job, 9));
  std::vector<PjlLine> lines;
  ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
  for (const char* line : {"@PJL SET INTERIMCONTROLS=2\r\n", "@PJL SET INTERIMCONTROL1=\"Project\"\r\n", "@PJL SET INTERIMTYPE1=STRING\r\n",
                           "@PJL SET INTERIMVALUE1=\"x@PJL EOJ\"\r\n", "@PJL SET INTERIMCONTROL2=\"Day\"\r\n",
                           "@PJL SET INTERIMTYPE2=DATEANDTIME2\r\n", "@PJL SET INTERIMYEAR2=2027\r\n", "@PJL SET INTERIMMONTH2=01\r\n",
                           "@PJL SET INTERIMDAY2=02\r\n", "@PJL SET INTERIMSCREEN=\"Screen9\"\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << header;
  EXPECT_EQ(header.find("INTERIMHOUR"), std::string::npos) << header;
}

// ---------------------------------------------------------------------------
// Ciphered per-page and interim placeholders.

// A ciphered value of the header read back: the hexadecimal text to bytes,
// deciphered with the key ids given; on the DES path the 64 characters of
// the padded text.
std::string DecipherHeaderValue(const std::string& hex, bool aes, INT32 keyId, INT32 modelId) {
  // Reads two digits at a time. The zero byte added at the end is room for a terminator: it counts
  // in the buffer size handed to AesDecryptText but not in the length of the ciphered data.
  std::vector<BYTE> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  b.push_back(0);
  if (aes) {
    const DWORD n = cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()), nullptr, keyId, modelId);
    return n ? std::string(reinterpret_cast<const char*>(b.data()), n) : "<undecipherable>";
  }
  // The DES path has one fixed size, so another length is reported as text, which then fails the
  // comparison with a clear message. Deciphering is done in place, and the padding stays on for
  // the caller to compare.
  if (b.size() - 1 != cipher::kPjlDesResultBytes) return "<not 72 bytes>";
  cipher::DesModeDecrypt(b.data(), cipher::kPjlDesResultBytes, keyId, modelId);
  return std::string(reinterpret_cast<const char*>(b.data()), cipher::kPjlDesPlainBytes);
}

// The quoted value of "@PJL SET name=" in a header; "<absent>" without one.
std::string QuotedValue(const std::string& header, const std::string& name) {
  // The equals sign and the quote are part of the search key, so PERPAGE1 does not find PERPAGE10
  // and an unquoted value counts as absent. The value runs to the next quote, which works because
  // quotes are dropped from the texts themselves.
  const std::string key = "@PJL SET " + name + "=\"";
  const size_t at = header.find(key);
  if (at == std::string::npos) return "<absent>";
  const size_t end = header.find('"', at + key.size());
  return header.substr(at + key.size(), end - at - key.size());
}

// Interim answers and per-page values whose placeholders ask for a cipher
// go out enciphered with the command file's key ("PJL_Encryption"), on the
// AES and the DES path, as the other keywords' values do; the header stays
// well-formed and no clear text of them reaches it.
TEST(PerPage, CipheredPerPageAndInterimValuesGoOutEnciphered) {
  const auto rec = Record({{"Room", 1, 0, {{36, "Room \"12\"\r\n@PJL EOJ"}}}}, 1, "Screen7");
  PjlInterimRecord interim;
  ReadPjlInterimRecord(rec.get(), PlainSlot, &interim);
  ListBlock block({{u"1", 1}, {u"3", 1, 0x7FFF, 0, 0, 0, 0, u"", 2}});
  for (const char* kind : {"AES", "DES"}) {
    const bool aes = kind[0] == 'A';
    // The command file's source, written as the sample's is; "C" stands
    // for the cipher of the round.
    std::string source = R"(file command
table PJL_StartCommand sections
  section UserAuthentication
    command RecipientUser "@PJL SET USERAUTH=USER\r\n"
    command Interim_SelectType_Flex "@PJL SET AUTHSERVER=INTERIM\r\n"
    command Interim_ControlCount "@PJL SET INTERIMCONTROLS=\\\"%s{SET(InpControlCount),200,,C}\\\"\r\n"
    command Interim_ControlID "@PJL SET INTERIMCONTROL%s{SET(InpControlNumber),2,,}=\\\"%s{SET(InpControlID),200,UTF8,C}\\\"\r\n"
    command Interim_ControlType "@PJL SET INTERIMTYPE%s{SET(InpControlNumber),2,,}=%s{SET(InpControlType),16,,}\r\n"
    command Interim_String "@PJL SET INTERIMVALUE%s{SET(InpControlNumber),2,,}=\\\"%s{SET(InpStringValue),200,,C}\\\"\r\n"
    command Interim_ScreenID "@PJL SET INTERIMSCREEN=\\\"%s{SET(InterimScreenID),200,,C}\\\"\r\n"
  section Embeded_1
    command PerPageSet "@PJL SET PERPAGE%s{SET(PPSIndex),3,,}=\\\"%s{SET(PPSIndex),200,,C}\\\"\r\n"
  section Embeded_2
    command PerPageSet "@PJL SET PERPAGEINSERT%s{SET(PPSIndex),3,,}=\\\"%s{SET(PPSInsertPages),200,,C}\\\"\r\n"
end
table PJL_Encryption pairs
  pair EncKeyID 2
  pair ModelID 0
end
)";
    // Ends by itself, as neither ",AES}" nor ",DES}" contains ",C}". Placeholders that end in
    // ",,}" are not touched and stay plain.
    for (size_t at; (at = source.find(",C}")) != std::string::npos;) source.replace(at, 3, std::string(",") + kind + "}");
    // CompileAndLoad cannot serve here: its directory is removed on return, and the compiled file
    // is opened a second time below to read the encryption table.
    TempDir dir;
    const fs::path in = dir.path() / "src.txt", out = dir.path() / "X_M.WRB";
    std::ofstream(in, std::ios::binary) << source;
    const int rc = std::system((std::string(ZEMRA_TOOLS_DIR) + "/wrbc '" + in.string() + "' '" + out.string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << source;
    const std::string path = out.string();
    const std::u16string wpath(path.begin(), path.end());
    CommandFile file;
    ASSERT_TRUE(LoadCommandFile(wpath.c_str(), &file));
    PjlCipherModel model;
    // The kind comes from the test, the key ids from the file's PJL_Encryption table; the check
    // for 2 shows that the table was read before anything is enciphered with it.
    model.kind = aes ? kPjlCipherKindAes : kPjlCipherKindDes;
    ModelDataFile* f = OpenModelDataFile(wpath.c_str());
    ASSERT_NE(f, nullptr);
    ReadPjlEncryptionConfig(f, &model);
    CloseModelDataFile(f);
    ASSERT_EQ(model.defaultKeyId, 2);
    PjlJobCipher jobCipher;
    jobCipher.model = &model;

    OEMDEV s = Settings();
    PjlModel m = Model();
    m.features = {{"UserAuthentication_M", "Enable"}, {"InterimAuthenticSetting", "Enable"}};
    PjlJobValues job;
    job.settings = &s, job.model = &m;
    job.registeredUser = true;
    job.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_InterSV"}};
    job.interim = &interim;
    job.interSheetList = block.data();
    job.cipher = &jobCipher;
    // The small command file has neither the opening sequence nor the language switch, so both are
    // added for the checker.
    const std::string header = pjlcheck::kUel + Join(BuildPjlJobHeader(file, job, 9)) + "@PJL ENTER LANGUAGE = POSTSCRIPT\r\n";
    std::vector<PjlLine> lines;
    ASSERT_TRUE(CheckPjlHeader(header, &lines)) << header;
    EXPECT_NE(header.find("@PJL SET INTERIMTYPE1=STRING\r\n"), std::string::npos) << header;  // a plain one stays plain
    const struct {
      const char* name;
      std::string clear;
    } values[] = {
        {"INTERIMCONTROLS", "1"}, {"INTERIMCONTROL1", "Room"}, {"INTERIMVALUE1", "Room 12@PJL EOJ"},
        {"INTERIMSCREEN", "Screen7"}, {"PERPAGE1", "1"}, {"PERPAGE2", "2"}, {"PERPAGEINSERT2", "2"},
    };
    for (const auto& v : values) {
      const std::string what = std::string(v.name) + " " + kind;
      const std::string hex = QuotedValue(header, v.name);
      ASSERT_NE(hex, "<absent>") << what << "\n" << header;
      ASSERT_FALSE(hex.empty()) << what;
      EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << what << " " << hex;
      // AES gives back the bare text. DES gives 64 characters filled up with plus signs, so "Room"
      // comes back with 60 of them.
      const std::string want = aes ? v.clear : v.clear + std::string(cipher::kPjlDesPlainBytes - v.clear.size(), '+');
      EXPECT_EQ(DecipherHeaderValue(hex, aes, 2, 0), want) << what;
    }
    // The first entry inserts no sheets: its command has no value to send.
    EXPECT_EQ(QuotedValue(header, "PERPAGEINSERT1"), "<absent>") << header;
    // Searches for the clear texts themselves, since a value could be enciphered in its own
    // command and still appear elsewhere.
    EXPECT_EQ(header.find("Screen7"), std::string::npos) << header;
    EXPECT_EQ(header.find("EOJ"), std::string::npos) << header;

    // Without the job's cipher such a command is not written at all.
    job.cipher = nullptr;
    const std::string plain = Join(BuildPjlJobHeader(file, job, 9));
    // PERPAGE also covers PERPAGEINSERT, as both begin the same; INTERIMTYPE asks for no cipher
    // and must survive.
    EXPECT_EQ(plain.find("INTERIMSCREEN"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("PERPAGE"), std::string::npos) << plain;
    EXPECT_NE(plain.find("@PJL SET INTERIMTYPE1=STRING\r\n"), std::string::npos) << plain;
  }
}

// ---------------------------------------------------------------------------
// The per-sheet output-paper command.

TEST(OutPaper, CommandPerPhysicalSheet) {
  CommandSection section{"BP_OutPaperSize", {{"A4", "a4"}, {"Letter", "letter"}, {"A4TAB", "a4tab"}, {"LetterTAB", "lettertab"}}};
  struct Step {
    int point, pass;
    DWORD counter, page;
    const char* paper;
    INT16 id;
    const char* written;  // empty: nothing
  };
  struct Case {
    const char* name;
    int pagesPerSheet;
    std::vector<EntrySpec> entries;
    INT32 tabPaperKind;
    std::vector<Step> steps;
  };
  // `last` carries the paper from step to step: a paper is written when it differs from the one
  // before, so A4 is written again after a tab page although the job itself stayed on A4. At 4 up,
  // pages 1 and 5 open a sheet and the Letter of page 2 is passed over. After a kind 1 tab the
  // paper pass for the same page writes nothing, after a kind 4 tab it does. Tab paper kind 9
  // gives A4TAB and 1 gives LetterTAB.
  const std::vector<Case> cases = {
      {"same paper three times: once", 1, {}, 9,
       {{101, 0, 1, 1, "A4", 9, ""}, {101, 1, 1, 1, "A4", 9, "A4"}, {101, 1, 2, 2, "A4", 9, ""}, {101, 1, 3, 3, "A4", 9, ""},
        {101, 1, 4, 4, "Letter", 1, "Letter"}, {101, 1, 5, 5, "A4", 9, "A4"}}},
      {"4 up: the first page of each sheet", 4, {}, 9,
       {{101, 1, 1, 1, "A4", 9, "A4"}, {101, 1, 2, 2, "Letter", 1, ""}, {101, 1, 5, 5, "Letter", 1, "Letter"}}},
      {"tab sheet of kind 1, A4 tab paper", 1, {{u"2", 1, 0x7FFF, 0, 0, 0, 1}}, 9,
       {{101, 1, 1, 1, "A4", 9, "A4"}, {101, 0, 2, 2, "A4", 9, "A4TAB"}, {101, 1, 2, 2, "A4", 9, ""}, {101, 1, 3, 3, "A4", 9, "A4"}}},
      {"letter tab paper", 1, {{u"1", 3, 0x7FFF, 0, 0, 0, 1}}, 1, {{101, 0, 1, 1, "A4", 9, "LetterTAB"}}},
      {"tab flag off: no tab", 1, {{u"1", 1}}, 9, {{101, 0, 1, 1, "A4", 9, ""}, {101, 1, 1, 1, "A4", 9, "A4"}}},
      {"kind 4 tab: the paper pass still writes", 1, {{u"1", 4, 0x7FFF, 0, 0, 0, 1, u"T"}}, 9,
       {{101, 0, 1, 1, "A4", 9, "A4TAB"}, {101, 1, 1, 1, "A4", 9, "A4"}}},
      {"the blank tab after a 2-up sheet is written at the trailer", 2, {{u"2", 0, 0x7FFF, 0, 0, 0, 1, u"T"}}, 9,
       {{18, 0, 2, 2, "A4", 9, "A4TAB"}}},
      {"a paper without its entry writes nothing", 1, {}, 9, {{101, 1, 1, 1, "B5", 13, ""}}},
  };
  for (const Case& c : cases) {
    ListBlock block(c.entries, c.tabPaperKind);
    const PerPageList list = ReadPerPageList(c.entries.empty() ? nullptr : block.data());
    // Set to 0 once per case and passed on between steps, so the order of a case's steps matters.
    INT16 last = 0;
    for (const Step& st : c.steps) {
      OutPaperSheet sheet;
      sheet.point = st.point, sheet.pass = st.pass, sheet.pageCounter = st.counter, sheet.pageNumber = st.page;
      sheet.pagesPerSheet = c.pagesPerSheet, sheet.paperKey = st.paper, sheet.paperId = st.id;
      const CommandEntry* e = ChooseOutPaperCommand(&section, true, list, sheet, &last);
      EXPECT_EQ(e ? e->name : std::string(), st.written) << c.name << " page " << st.page << " pass " << st.pass;
    }
  }
  // Without the per-page list in use, nothing.
  INT16 last = 0;
  OutPaperSheet sheet;
  sheet.point = 101, sheet.pass = 1, sheet.pageCounter = 1, sheet.pageNumber = 1, sheet.paperKey = "A4", sheet.paperId = 9;
  // Page 1 on A4 writes a command in the first case; here the flag says that the list is not in
  // use.
  EXPECT_EQ(ChooseOutPaperCommand(&section, false, PerPageList{}, sheet, &last), nullptr);
}

// ---------------------------------------------------------------------------
// Identity texts: the settings' own, replaced by the hand-off's.

TEST(PjlIdentity, DomainExpenseCodeAccessNumberAndAddress) {
  OEMDEV s{};
  BYTE* r = reinterpret_cast<BYTE*>(&s);
  auto putWide = [](BYTE* at, const std::u16string& t) { std::memcpy(at, t.data(), t.size() * 2); };
  putWide(r + 1110, u"corp");
  putWide(r + 1272, u"E-7");
  putWide(r + 6812, u"me@example.org");
  // Eight digits run past the five-byte field; just the first five may come back.
  std::memcpy(r + 7420, "12345678", 8);  // no terminator in its five bytes
  PjlJobValues job;
  PjlIdentityFromSettings(s, {}, &job);
  EXPECT_EQ(job.treeDomainName, "corp");
  EXPECT_EQ(job.expenseCode, "E-7");
  EXPECT_EQ(job.emailAddress, "me@example.org");
  EXPECT_EQ(job.accessNumber, "12345");
  BYTE auth[kUserAuthRecordBytes] = {};
  putWide(auth + 349, u"other");
  putWide(auth + 511, u"X1");
  // The second call works on the same job, so the hand-off's domain and expense code have to
  // replace the earlier ones. Their odd offsets, 349 and 511, are another reason for the bytewise
  // copy.
  PjlIdentityFromSettings(s, {auth, nullptr}, &job);
  EXPECT_EQ(job.treeDomainName, "other");
  EXPECT_EQ(job.expenseCode, "X1");
  for (const char* k : {"TreeDomainName", "ExpenseCode", "AccessNumber", "EmailAddress"}) {
    std::string v;
    EXPECT_TRUE(ResolvePjlKeyword(job, Key(k), &v)) << k;
    EXPECT_FALSE(v.empty()) << k;
    PjlPlaceholder api = Key(k);
    // The same keyword asked for as a system value must fail, even though the job holds a text for
    // it.
    api.system = true;
    EXPECT_FALSE(ResolvePjlKeyword(job, api, &v)) << k;
  }
}

}  // namespace
